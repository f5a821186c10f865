/*
 * Checks two mail helpers on fixed inputs. NoticeSenderAddress builds a sender from a user name
 * and a server name. ParseAddressList turns a comma-separated recipient line into bare addresses.
 */
#include "notify/mail_message.h"

#include <gtest/gtest.h>

#include "qt_test_printers.h"
namespace {

TEST(NoticeSenderAddress, UserAtTheServerNameAfterItsFirstFullStop) {
  struct Case {
    const char* User;
    const char* Host;
    const char* Sender;
  };
  const Case cases[] = {
      {"backup", "smtp.example.ru", "backup@example.ru"},
      {"backup", "mail.office.example.ru", "backup@office.example.ru"},
      {"backup", "mailhost", "backup@mailhost"},
      {"backup", "127.0.0.1", "backup@0.0.1"},
      // A full address as the user name is the sender as it stands.
      {"anna@example.com", "smtp.example.ru", "anna@example.com"},
      {"anna@example.com", "mailhost", "anna@example.com"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoticeSenderAddress(QString::fromUtf8(c.User), QString::fromUtf8(c.Host)),
              QString::fromUtf8(c.Sender))
        << c.User << " / " << c.Host;
  }
}

TEST(ParseAddressList, SplitsAtCommasAndKeepsOnlyTheAddresses) {
  EXPECT_EQ(ParseAddressList(QStringLiteral("a@x.ru")), QStringList{QStringLiteral("a@x.ru")});
  EXPECT_EQ(ParseAddressList(QStringLiteral(" a@x.ru ,b@y.ru,, ")),
            (QStringList{QStringLiteral("a@x.ru"), QStringLiteral("b@y.ru")}));
  // Display names are dropped and only the text inside angle brackets is kept, while the previous
  // check shows that spaces and empty pieces between commas vanish.
  EXPECT_EQ(ParseAddressList(QStringLiteral("Анна <anna@x.ru>, <boris@y.ru>")),
            (QStringList{QStringLiteral("anna@x.ru"), QStringLiteral("boris@y.ru")}));
  EXPECT_TRUE(ParseAddressList(QString()).isEmpty());
}

}  // namespace
