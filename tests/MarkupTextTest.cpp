// Text for XML and HTML reports: the markup characters referenced in both,
// and where the two part: the apostrophe, CR, DEL and the C1 controls, and
// the two non-characters XML cannot carry.

#include "cli/TermText.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkupText, XmlAndHtmlEachKeepTheirOwnRules)
{
    const std::string Text = "a'b\r\x7f\xc2\x85\xef\xbf\xbe<&>\"\t\n\xff";
    EXPECT_EQ(XmlText(Text), "a'b&#13;\x7f\xc2\x85\\ufffe&lt;&amp;&gt;&quot;&#9;&#10;\\xff");
    EXPECT_EQ(HtmlText(Text), "a&#39;b\\x0d\\x7f\\x85\xef\xbf\xbe&lt;&amp;&gt;&quot;&#9;&#10;\\xff");
    EXPECT_EQ(XmlText("\x01 ok \xe2\x82\xac"), "\\x01 ok \xe2\x82\xac");
    EXPECT_EQ(HtmlText("\x01 ok \xe2\x82\xac"), "\\x01 ok \xe2\x82\xac");
}

} // namespace
