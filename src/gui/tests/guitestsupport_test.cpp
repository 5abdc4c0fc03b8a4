// The test support itself: tests run inside the main loop of a real app,
// toolkit assertions fail tests, and screenshots hold the window's pixels.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "guitest.h"

TEST(GuiTestSupport, RunsInsideTheMainLoopWithAVisibleFrame)
{
    ASSERT_NE(testFrame(), nullptr);
    EXPECT_TRUE(testFrame()->IsShown());
    ASSERT_NE(wxTheApp, nullptr);
    EXPECT_TRUE(wxTheApp->IsMainLoopRunning());

    bool ran = false;
    wxTheApp->CallAfter([&ran] { ran = true; });
    EXPECT_TRUE(waitFor([&ran] { return ran; }));
}

TEST(GuiTestSupport, AssertionsAreCollectedWhileExpected)
{
    ExpectedAsserts expected;
    wxFAIL_MSG("job != nullptr");
    ASSERT_EQ(expected.messages.size(), 1u);
    EXPECT_EQ(expected.messages[0], "job != nullptr");
}

// Colour of a pixel as "#RRGGBB".
static std::string colourAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y))
        .GetAsString(wxC2S_HTML_SYNTAX)
        .ToStdString();
}

TEST(GuiTestSupport, ScreenshotHoldsTheWindowsPixels)
{
    // Left half red, right half blue: the PNG read back must show both where
    // they were drawn, which a blank or misplaced grab would not.
    wxFrame frame(testFrame(), wxID_ANY, "screenshot", wxPoint(40, 40), wxSize(200, 100),
                  wxFRAME_NO_TASKBAR | wxBORDER_NONE);
    auto* left = new wxPanel(&frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 100));
    auto* right = new wxPanel(&frame, wxID_ANY, wxPoint(100, 0), wxSize(100, 100));
    left->SetBackgroundColour(*wxRED);
    right->SetBackgroundColour(*wxBLUE);

    const wxString path = saveScreenshot(&frame, "support_red_blue");
    ASSERT_FALSE(path.empty());
    wxImage image(path, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    const wxSize size = frame.GetScreenRect().GetSize();
    ASSERT_EQ(image.GetSize(), size);
    // Points near both edges: a grab from the wrong place shows the frame
    // underneath there.
    for (int y : {2, size.y / 2, size.y - 3}) {
        EXPECT_EQ(colourAt(image, 2, y), "#FF0000") << y;
        EXPECT_EQ(colourAt(image, size.x / 2 - 3, y), "#FF0000") << y;
        EXPECT_EQ(colourAt(image, size.x / 2 + 2, y), "#0000FF") << y;
        EXPECT_EQ(colourAt(image, size.x - 3, y), "#0000FF") << y;
    }
}

TEST(GuiTestSupport, LaterScreenshotsShowTheWindowAsItIsThen)
{
    // A grab that kept showing an earlier picture would miss every change
    // made after the first screenshot.
    wxFrame frame(testFrame(), wxID_ANY, "screenshot", wxPoint(60, 60), wxSize(120, 80),
                  wxFRAME_NO_TASKBAR | wxBORDER_NONE);
    auto* panel = new wxPanel(&frame);
    for (const wxColour& colour : {*wxRED, *wxGREEN, *wxBLUE}) {
        panel->SetBackgroundColour(colour);
        panel->Refresh();
        ASSERT_TRUE(showAndPaint(&frame));
        const wxImage image = grabWindow(&frame);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(colourAt(image, 60, 40), colour.GetAsString(wxC2S_HTML_SYNTAX).ToStdString());
    }
}

TEST(GuiTestSupport, ScreenshotsShowNoToolTipLeftByTheMouse)
{
    // The simulated mouse resting on a control with a tooltip, as a click
    // leaves it: the tooltip shows, and a screenshot would carry it.
    wxFrame frame(testFrame(), wxID_ANY, "tooltip", wxPoint(40, 40), wxSize(200, 100));
    auto* panel = new wxPanel(&frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 100));
    panel->SetToolTip("A tooltip that must not reach the manual.");
    ASSERT_TRUE(showAndPaint(&frame));
    wxUIActionSimulator simulator;
    simulator.MouseMove(panel->GetScreenRect().GetPosition() + wxPoint(50, 50));
    flushEvents();
    simulator.MouseMove(panel->GetScreenRect().GetPosition() + wxPoint(60, 50));
    ASSERT_TRUE(waitFor([] { return toolTipShown(); }, 5000)) << "GTK showed no tooltip";

    EXPECT_FALSE(saveScreenshot(&frame, "support_no_tooltip").empty());
    EXPECT_FALSE(toolTipShown());
}
