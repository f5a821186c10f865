/*
 * Tests the password protection helpers. ProtectSecret seals a password into a value starting with
 * ProtectedPrefix, using a per-user key file under the home's config folder, and UnprotectSecret
 * or TryUnprotectSecret open it again. The key is made on first sealing, and reading never makes
 * one. Values without the prefix pass through unchanged. Prefixed values that cannot be opened
 * give an empty result, plus error text from TryUnprotectSecret. A key that cannot be made or is
 * damaged throws TSecretError.
 */
#include "platform/credential_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "test_support.h"

namespace {

mode_t ModeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  // Only the permission, setuid, setgid and sticky bits are kept. A failed stat is reported and
  // gives zero bits.
  return info.st_mode & 07777;
}

}  // namespace

class SecretTest : public ::testing::Test {
 protected:
  TTestHome Home;
  QString KeyPath() const { return Home.Config() + QStringLiteral("/arkwell/key"); }
};

TEST_F(SecretTest, ProtectedValueOpensAndHidesThePassword) {
  // The cases cover a trailing space, non-Latin text, quotes with an equals sign, and a
  // 300-character value.
  for (const QString& plain : {QStringLiteral("s3cret"), QStringLiteral("пароль с пробелом "),
                               QStringLiteral("写真=\"x\""), QString(300, QLatin1Char('p'))}) {
    const QString stored = ProtectSecret(plain);
    EXPECT_TRUE(stored.startsWith(QLatin1String(ProtectedPrefix)));
    EXPECT_FALSE(stored.contains(plain));
    EXPECT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(UnprotectSecret(stored), plain);
  }
}

TEST_F(SecretTest, KeyIsMadeOnFirstUseForThisUserOnly) {
  EXPECT_EQ(SecretKeyPath(), KeyPath());
  ASSERT_FALSE(QFileInfo::exists(KeyPath()));
  ProtectSecret(QStringLiteral("x"));
  ASSERT_TRUE(QFileInfo::exists(KeyPath()));
  EXPECT_EQ(QFileInfo(KeyPath()).size(), 32);
  // The key is readable by its owner only (0600) and its folder is 0700.
  EXPECT_EQ(ModeOf(KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(Home.Config() + QStringLiteral("/arkwell")), 0700u);
  // The same key serves later values.
  const QByteArray key = ReadBytes(KeyPath());
  ProtectSecret(QStringLiteral("y"));
  EXPECT_EQ(ReadBytes(KeyPath()), key);
  // No other entries, such as temporary files, are left beside the key.
  EXPECT_TRUE(
      OtherEntries(Home.Config() + QStringLiteral("/arkwell"), {QStringLiteral("key")}).isEmpty());
}

TEST_F(SecretTest, SameSecretSealsDifferentlyEachTime) {
  const QString a = ProtectSecret(QStringLiteral("same"));
  const QString b = ProtectSecret(QStringLiteral("same"));
  // Two seals of the same text differ, so sealing is not deterministic. Both still open to the
  // same password.
  EXPECT_NE(a, b);
  EXPECT_EQ(UnprotectSecret(a), UnprotectSecret(b));
}

TEST_F(SecretTest, EmptyAndPlainValues) {
  EXPECT_EQ(ProtectSecret(QString()), QString());
  EXPECT_FALSE(QFileInfo::exists(KeyPath())) << "no key needed for no password";
  // Anything not sealed, including an empty value and one resembling a prefix, is returned as is,
  // and success is reported.
  for (const QString& plain :
       {QString(), QStringLiteral("old plain password"), QStringLiteral("ARKP1")}) {
    QString out;
    EXPECT_TRUE(TryUnprotectSecret(plain, out));
    EXPECT_EQ(out, plain);
  }
}

TEST_F(SecretTest, ValueThatCannotBeOpenedIsToldApart) {
  const QString stored = ProtectSecret(QStringLiteral("mine"));
  QString damaged = stored;
  // Swapping between A and B changes the character whatever it was, so the sealed bytes are always
  // altered.
  damaged[damaged.size() - 3] =
      damaged.at(damaged.size() - 3) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  const QString cases[] = {damaged,
                           QLatin1String(ProtectedPrefix) + QStringLiteral("@@not base64@@"),
                           QLatin1String(ProtectedPrefix) + QStringLiteral("AAAA")};
  for (const QString& bad : cases) {
    QString out = QStringLiteral("unchanged?");
    QString error;
    EXPECT_FALSE(TryUnprotectSecret(bad, out, &error)) << bad.toStdString();
    // On failure the output is cleared, not left with its earlier value.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(UnprotectSecret(bad), QString());
  }
  // Another user's key cannot open it either.
  TTestHome other;
  QString out;
  // With the second home in place, the value sealed under the first key no longer opens. Trying it
  // must not create a key there.
  EXPECT_FALSE(TryUnprotectSecret(stored, out));
  EXPECT_FALSE(QFileInfo::exists(other.Config() + QStringLiteral("/arkwell/key")))
      << "reading must not make a key";
}

TEST_F(SecretTest, NoKeyMeansNoProtectionRatherThanClearText) {
  // The config folder is a file: no key can be made.
  const QString blocked = Home.Root() + QStringLiteral("/blocked");
  WriteBytes(blocked, "file");
  const TScopedEnv config("XDG_CONFIG_HOME", blocked);
  // Sealing throws rather than returning the password in clear when no key can be made.
  EXPECT_THROW(ProtectSecret(QStringLiteral("secret")), TSecretError);
}

TEST_F(SecretTest, DamagedKeyFileIsNeitherUsedNorReplaced) {
  QDir().mkpath(Home.Config() + QStringLiteral("/arkwell"));
  WriteBytes(KeyPath(), "short");
  // A key file of the wrong length makes sealing throw, and the file is kept byte for byte.
  EXPECT_THROW(ProtectSecret(QStringLiteral("secret")), TSecretError);
  EXPECT_EQ(ReadBytes(KeyPath()), "short");
}
