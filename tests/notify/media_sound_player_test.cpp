#include "notify/media_sound_player.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

namespace {

// A short mono 16-bit PCM wave file.
void WriteWave(const QString& path) {
  const int rate = 8000;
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
  while (!done() && timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

class MediaSoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Player.OnFailure = [this](const QString& path) { Failures.append(path); };
  }
  QTemporaryDir Folder;
  TMediaSoundPlayer Player;
  QStringList Failures;
};

TEST_F(MediaSoundPlayerTest, AFileThatCannotBeOpenedIsRefusedAtOnce) {
  EXPECT_FALSE(Player.Play(Folder.filePath(QStringLiteral("missing.wav"))));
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

}  // namespace
