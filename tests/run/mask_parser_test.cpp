#include "run/mask_parser.h"

#include <gtest/gtest.h>

namespace {

struct TMaskCase {
  const char* Text;
  QStringList Expected;
};

class MaskParserTest : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(MaskParserTest, GivesOneExtensionMaskPerToken) {
  const TMaskCase& c = GetParam();
  EXPECT_EQ(ParseMasks(QString::fromUtf8(c.Text)), c.Expected) << "mask text: " << c.Text;
}

const QStringList DocXls = {QStringLiteral("*.doc"), QStringLiteral("*.xls")};

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskParserTest,
    ::testing::Values(
        // As the mask dialog stores them, and written bare: the same masks.
        TMaskCase{"*.doc, *.xls", DocXls}, TMaskCase{"*.doc,*.xls", DocXls},
        TMaskCase{"doc xls", DocXls}, TMaskCase{"doc,xls", DocXls},
        // All files.
        TMaskCase{"*.*", {}}, TMaskCase{"", {}}, TMaskCase{"  ,  ", {}},
        // A name part gives a mask of its own.
        TMaskCase{"report*.txt", {QStringLiteral("*.report"), QStringLiteral("*.txt")}},
        // A semicolon is no separator: it stays at the end of the extension.
        TMaskCase{"*.doc;*.xls", {QStringLiteral("*.doc;"), QStringLiteral("*.xls")}},
        // Every character up to the full stop separates; '/' (47) does not.
        TMaskCase{"a!b\"c#d$e%f&g'h(i)j+k-l", {"*.a", "*.b", "*.c", "*.d", "*.e", "*.f", "*.g",
                                               "*.h", "*.i", "*.j", "*.k", "*.l"}},
        TMaskCase{"a/b?c_d", {QStringLiteral("*.a/b?c_d")}},
        TMaskCase{"\ttxt\r\n", {QStringLiteral("*.txt")}},
        // Characters above 127 belong to the token.
        TMaskCase{"*.докум, *.ÿ", {QStringLiteral("*.докум"), QStringLiteral("*.ÿ")}},
        // A single token at the end of the text is kept.
        TMaskCase{"*.", {}}, TMaskCase{"zip", {QStringLiteral("*.zip")}}));

}  // namespace
