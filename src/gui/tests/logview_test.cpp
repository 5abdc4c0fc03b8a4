// The session log: appended text in the colour of the call that appended it,
// and clearing.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <wx/frame.h>

#include "gui/logview.h"
#include "guitest.h"

namespace {

// Gives every test a new LogView inside the frame that testFrame() hands out, so no text or style
// carries over from one test to the next. The view is released through Destroy(), not delete, as
// wxWidgets asks for windows.
class LogViewTest : public testing::Test {
protected:
    void SetUp() override { m_log = new LogView(testFrame(), "logView"); }
    void TearDown() override { m_log->Destroy(); }

    // Reads the colour back from the text control itself, at a zero-based character position. If
    // the control reports no style, the check fails but the test goes on with the colour of an
    // untouched wxTextAttr.
    wxColour colourAt(long position)
    {
        wxTextAttr attr;
        EXPECT_TRUE(m_log->GetTextCtrl()->GetStyle(position, attr)) << "at " << position;
        return attr.GetTextColour();
    }

    LogView* m_log = nullptr;
};

TEST_F(LogViewTest, EachAppendedRangeHasItsColour)
{
    struct Line {
        const char* what;
        // std::function calls a pointer to a member function with the object as its first
        // argument, so the Append methods and the lambda go through the same call.
        std::function<void(LogView*, const wxString&)> append;
        wxString text;
        wxColour colour;
    };
    const Line lines[] = {
        {"error", &LogView::AppendError, "Couldn't open movie (-13001).\n", wxColour(128, 0, 0)},
        // straight after an error line: its own colour, not the line's before
        {"information", &LogView::AppendInfo, "Encoding movie 1 of 2...\n", wxColour(0, 128, 0)},
        {"warning", &LogView::AppendWarning, "File refused: no video stream.\n", wxColour(128, 64, 0)},
        {"chosen colour", [](LogView* log, const wxString& text) { log->AppendToLog(text, wxColour(10, 20, 200)); },
         "blue text", wxColour(10, 20, 200)},
        // no newline before it: appended unchanged, on the same line
        {"error after text without a newline", &LogView::AppendError, " - failed (-1).\n", wxColour(128, 0, 0)},
        {"information, non-ASCII", &LogView::AppendInfo, wxString::FromUTF8("Fertig: Übung.kvc ✓\n"),
         wxColour(0, 128, 0)},
    };

    wxString all;
    std::vector<std::pair<long, long>> ranges;
    for (const Line& line : lines) {
        // The last positions before and after the call bound the new text as a half-open range.
        const long start = m_log->GetTextCtrl()->GetLastPosition();
        line.append(m_log, line.text);
        all += line.text;
        ranges.emplace_back(start, m_log->GetTextCtrl()->GetLastPosition());
    }
    EXPECT_EQ(m_log->GetTextCtrl()->GetValue(), all);

    for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(lines[i].what);
        const auto [start, end] = ranges[i];
        ASSERT_LT(start, end);
        // First, middle and last character, the end being exclusive: the nine characters of "blue
        // text" are probed at offsets 0, 4 and 8. A colour leaking in from a neighbouring append
        // would show at the edges.
        for (long position : {start, (start + end) / 2, end - 1}) {
            const wxColour colour = colourAt(position);
            EXPECT_EQ(colour.GetRGB(), lines[i].colour.GetRGB())
                << "at " << position << ": " << colour.GetAsString(wxC2S_HTML_SYNTAX) << " instead of "
                << lines[i].colour.GetAsString(wxC2S_HTML_SYNTAX);
        }
    }
}

TEST_F(LogViewTest, ClearingEmptiesTheView)
{
    m_log->AppendError("one\n");
    m_log->AppendWarning("two\n");
    m_log->ClearLog();
    EXPECT_TRUE(m_log->GetTextCtrl()->GetValue().empty());
    EXPECT_EQ(m_log->GetTextCtrl()->GetLastPosition(), 0);

    // A line after clearing starts at the top, in its own colour.
    m_log->AppendInfo("three\n");
    EXPECT_EQ(m_log->GetTextCtrl()->GetValue(), "three\n");
    EXPECT_EQ(colourAt(0).GetRGB(), wxColour(0, 128, 0).GetRGB());
}

TEST_F(LogViewTest, TextControlIsReadOnlyAndFillsTheView)
{
    wxTextCtrl* text = m_log->GetTextCtrl();
    EXPECT_EQ(m_log->GetId(), 10011);
    EXPECT_EQ(text->GetName(), "text");
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->IsMultiLine());

    // No events are run between resizing and reading, so the text control has to be laid out
    // within SetSize itself.
    m_log->SetSize(10, 10, 320, 180);
    EXPECT_EQ(text->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(text->GetSize(), wxSize(320, 180));
}

} // namespace
