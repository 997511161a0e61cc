// Text for XML and HTML reports: the markup characters referenced in both,
// and where the two part: the apostrophe, CR, DEL and the C1 controls, and
// the two non-characters XML cannot carry.

#include "cli/HtmlPage.h"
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

// The page shows outside text (a reply, a port's name, a figure the summary
// holds) as text: every cell escaped, the summary's own and the page's words.
TEST(MarkupText, APageEscapesEveryCellItShows)
{
    const TJson Summary = {{"why", "<script>alert(1)</script> & \"x\""}, {"out", {{"name", "COM9 <b>"}}}};
    THtmlPage Page("echo <i>", Summary);
    Page.Verdict(false, "why");
    Page.Facts({{"out <port>", THtmlPage::Figure("out.name")}, {"reply", THtmlPage::Words("a<b & 'c'")}});
    Page.Table({"<th>"}, {{THtmlPage::Words("</td>")}});
    const std::string Text = Page.Text();
    for (const char* Raw : {"<script>", "<b>", "<i>", "<port>", "a<b", "<th><th>", "</td></td>"})
        EXPECT_EQ(Text.find(Raw), std::string::npos) << Raw;
    for (const char* Escaped :
         {"&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;", "COM9 &lt;b&gt;", "echo &lt;i&gt;",
          "out &lt;port&gt;", "a&lt;b &amp; &#39;c&#39;", "&lt;/td&gt;"})
        EXPECT_NE(Text.find(Escaped), std::string::npos) << Escaped;
}

} // namespace
