/*
 * Exercises TMediaSoundPlayer on real files in a temporary folder, running Qt's event loop by hand
 * because decoding results arrive later through the OnFailure and OnPlayedToEnd callbacks. Play
 * returns false at once for a path it cannot open. It returns true for a file it opens, even if
 * decoding later fails, and that failure then comes exactly once through OnFailure. Each format
 * the settings offer is produced by ffmpeg and must reach OnPlayedToEnd.
 */
#include "notify/media_sound_player.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

namespace {

// A short mono 16-bit PCM wave file.
void WriteWave(const QString& path) {
  const int rate = 8000;
  // A quarter second: 8000 / 4 = 2000 samples, or 4000 bytes of data. At i / 5.0 radians per
  // sample the tone is about 255 Hz, at amplitude 3000.
  const int samples = rate / 4;
  QByteArray data;
  QDataStream pcm(&data, QIODevice::WriteOnly);
  pcm.setByteOrder(QDataStream::LittleEndian);
  for (int i = 0; i < samples; ++i) pcm << static_cast<qint16>(3000 * std::sin(i / 5.0));

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  // Standard RIFF header. The size after RIFF is 36 header bytes plus the data, 4036 here. The fmt
  // chunk gives PCM format 1, one channel, 16000 bytes a second and 2-byte frames of 16 bits.
  out << static_cast<quint32>(36 + data.size());
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << static_cast<quint32>(data.size());
  out.writeRawData(data.constData(), static_cast<int>(data.size()));
}

// Hands events on until `done` holds or the time is up.
template <typename Done>
bool PumpUntil(Done done, int ms) {
  QElapsedTimer timer;
  timer.start();
  // Each call handles events for at most 50 ms. done is checked once more after the loop, so a
  // success that lands right at the deadline still counts.
  while (!done() && timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

class MediaSoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    // The callbacks only record paths, so tests read Failures and Played after pumping events.
    // Player is declared after Folder, so it is destroyed before the folder's files are removed.
    Player.OnFailure = [this](const QString& path) { Failures.append(path); };
    Player.OnPlayedToEnd = [this](const QString& path) { Played.append(path); };
  }
  QTemporaryDir Folder;
  TMediaSoundPlayer Player;
  QStringList Failures;
  QStringList Played;
};

TEST_F(MediaSoundPlayerTest, AFileThatCannotBeOpenedIsRefusedAtOnce) {
  EXPECT_FALSE(Player.Play(Folder.filePath(QStringLiteral("missing.wav"))));
  // A folder and an empty path are refused just like a missing file. Failures is checked without
  // pumping events, so only a report made inside Play would show here.
  EXPECT_FALSE(Player.Play(Folder.path()));
  EXPECT_FALSE(Player.Play(QString()));
  EXPECT_TRUE(Failures.isEmpty());
}

TEST_F(MediaSoundPlayerTest, AFileThatIsNoSoundIsReportedOnceFromTheEventLoop) {
  const QString path = Folder.filePath(QStringLiteral("notes.wav"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is a shopping list, not a sound\n");
  file.close();

  EXPECT_TRUE(Player.Play(path)) << "Play returns without waiting for the decoder";
  EXPECT_TRUE(PumpUntil([&] { return !Failures.isEmpty(); }, 10000));
  // Runs events for another 300 ms, so that a second failure report would be caught before
  // counting.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Failures, QStringList{path});
}

TEST_F(MediaSoundPlayerTest, AWaveFilePlaysWithoutAFailure) {
  const QString path = Folder.filePath(QStringLiteral("start.wav"));
  WriteWave(path);
  EXPECT_TRUE(Player.Play(path));
  PumpUntil([] { return false; }, 1000);
  EXPECT_TRUE(Failures.isEmpty()) << Failures.join(QLatin1Char(',')).toStdString();
  // A second play closes the first and starts again.
  EXPECT_TRUE(Player.Play(path));
  PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(Failures.isEmpty());
}

// Each format the settings dialog offers ("*.wav *.wma *.mp3"), made by an
// independent encoder and played to its end by the real player: a missing
// decoder plugin shows up as a failure instead.
TEST_F(MediaSoundPlayerTest, EveryOfferedFormatIsDecodedToTheEnd) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg (a test package) is missing";
  struct Case {
    QString File;
    QString Codec;
  };
  const Case cases[] = {{QStringLiteral("tone.wav"), QStringLiteral("pcm_s16le")},
                        {QStringLiteral("tone.mp3"), QStringLiteral("libmp3lame")},
                        {QStringLiteral("tone.wma"), QStringLiteral("wmav2")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    const QString path = Folder.filePath(c.File);
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    // ffmpeg's lavfi sine source makes a 0.6 s, 660 Hz stereo tone at 44100 Hz, encoded with the
    // row's codec. -y overwrites an existing file and -nostdin stops ffmpeg from waiting on input.
    encoder.start(ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=660:duration=0.6:sample_rate=44100", "-ac", "2", "-c:a",
                           c.Codec, path});
    ASSERT_TRUE(encoder.waitForFinished(60000));
    ASSERT_EQ(encoder.exitCode(), 0) << encoder.readAll().toStdString();

    Failures.clear();
    Played.clear();
    ASSERT_TRUE(Player.Play(path));
    EXPECT_TRUE(PumpUntil([&] { return !Played.isEmpty() || !Failures.isEmpty(); }, 30000));
    EXPECT_EQ(Failures, QStringList());
    // The path the player reports must equal the absolute form of the file path.
    EXPECT_EQ(Played, QStringList{QFileInfo(path).absoluteFilePath()});
  }
}

}  // namespace
