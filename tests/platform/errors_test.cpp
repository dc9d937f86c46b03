/*
 * Checks that InOutErrorText has its own sentences for codes 2, 3 and 5 and numbers 145 and 19,
 * and that InOutError carries the same text.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

namespace pellarn {
namespace {

TEST(InOutErrorTexts, OwnTextsForThreeCodesElseTheCode)
{
    EXPECT_EQ(InOutErrorText(2), "ファイルが見つかりません");
    EXPECT_EQ(InOutErrorText(3), "ファイル名の指定が間違っています");
    EXPECT_EQ(InOutErrorText(5), "ファイルへのアクセスが拒否されました");
    EXPECT_EQ(InOutErrorText(145), "I/O エラー (145)");
    EXPECT_EQ(InOutErrorText(19), "I/O エラー (19)");

    InOutError error(145);
    EXPECT_EQ(error.Code(), 145u);
    EXPECT_STREQ(error.what(), "I/O エラー (145)");
    // The text must survive access through the base class.
    const RaisedError& raised = error;
    EXPECT_STREQ(raised.what(), "I/O エラー (145)");
}

} // namespace
} // namespace pellarn
