// The frame preview: a picture scaled to fit the pane with its aspect ratio,
// black bars elsewhere, pictures handed in from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "gui/frameview.h"
#include "guitest.h"

namespace {

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

const Rgb BLACK{0, 0, 0};
// The four quarters of a test picture: a flipped, mirrored or cropped
// picture puts them elsewhere.
const Rgb QUARTER[4] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 230}, {240, 220, 20}};

// A picture of four coloured quarters (top left, top right, bottom left,
// bottom right), rows `stride` bytes apart; the bytes past each row's
// pixels are white, so copying them would show.
std::vector<uint8_t> quarters(int width, int height, int stride)
{
    std::vector<uint8_t> pixels(size_t(stride) * height, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = QUARTER[(y >= height / 2) * 2 + (x >= width / 2)];
            uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return pixels;
}

Rgb pixel(const wxImage& image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

bool near(const Rgb& a, const Rgb& b, int tolerance = 6)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class FrameViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_view = new FrameView(testFrame(), wxID_ANY, wxSize(400, 225), "frameView");
        m_view->SetClientSize(400, 225);
        ASSERT_EQ(m_view->GetClientSize(), wxSize(400, 225));
    }
    void TearDown() override { m_view->Destroy(); }

    // What the paint handler draws, captured in a white bitmap the size of
    // the client area (white shows wherever the view drew nothing).
    wxImage paint()
    {
        const wxSize size = m_view->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            m_view->drawFrame(dc);
        }
        return bitmap.ConvertToImage();
    }

    FrameView* m_view = nullptr;
};

// Checks a painted pane: black outside `target`, the picture's quarters
// inside it, reaching the target's edges.
void expectFitted(const wxImage& image, const wxRect& target)
{
    const int W = image.GetWidth();
    const int H = image.GetHeight();
    int wrongBars = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (!target.Contains(x, y) && !(pixel(image, x, y) == BLACK) && wrongBars++ < 5)
                ADD_FAILURE() << "bar pixel " << x << "," << y << " is " << pixel(image, x, y);
    EXPECT_EQ(wrongBars, 0) << "pixels outside " << target.x << "," << target.y << " " << target.width << "x"
                            << target.height << " that are not black";

    const int qx[2] = {target.x + target.width / 4, target.x + target.width * 3 / 4};
    const int qy[2] = {target.y + target.height / 4, target.y + target.height * 3 / 4};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(near(pixel(image, qx[q % 2], qy[q / 2]), QUARTER[q]))
            << "quarter " << q << " shows " << pixel(image, qx[q % 2], qy[q / 2]);

    // The picture reaches every edge of its rectangle (the outermost row
    // and column may be blended by the scaling, but not left black).
    const int right = target.GetRight();
    const int bottom = target.GetBottom();
    for (const wxPoint& p :
         {wxPoint(target.x, qy[0]), wxPoint(right, qy[0]), wxPoint(qx[0], target.y), wxPoint(qx[0], bottom)}) {
        const Rgb c = pixel(image, p.x, p.y);
        EXPECT_GT(c.r + c.g + c.b, 100) << "edge pixel " << p.x << "," << p.y << " is " << c;
    }
}

struct FitCase {
    const char* what;
    int W, H, w, h;
    wxRect target;
};

const FitCase FIT_CASES[] = {
    {"4:3 in 16:9: pillarbox", 400, 225, 640, 480, wxRect(50, 0, 300, 225)},
    {"16:9 in 16:9: fills the pane", 400, 225, 1280, 720, wxRect(0, 0, 400, 225)},
    {"2.4:1 in 16:9: letterbox", 400, 225, 1920, 800, wxRect(0, 29, 400, 166)},
    {"the pane's own size", 400, 225, 400, 225, wxRect(0, 0, 400, 225)},
    {"smaller than the pane: scaled up", 400, 225, 160, 90, wxRect(0, 0, 400, 225)},
    // h / w * W in floating point comes out a hair under 114 and would
    // shrink a picture of the pane's own width by a row.
    {"the pane's width, exact height kept", 400, 225, 400, 114, wxRect(0, 55, 400, 114)},
    {"tall: pillarbox, exact width kept", 400, 225, 92, 90, wxRect(85, 0, 230, 225)},
    {"one pixel", 400, 225, 1, 1, wxRect(88, 0, 225, 225)},
};

TEST(FrameViewFit, TargetRectangleByTheFitRule)
{
    for (const FitCase& c : FIT_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FrameView::fitRect(c.W, c.H, c.w, c.h), c.target);
    }
}

TEST_F(FrameViewTest, PaintsEachPictureFittedWithBlackBars)
{
    for (const FitCase& c : FIT_CASES) {
        if (c.w < 4 || c.h < 4)
            continue; // no quarters to look for
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> pixels = quarters(c.w, c.h, c.w * 3);
        m_view->updateFrameData(pixels.data(), c.w, c.h, c.w * 3);
        expectFitted(paint(), c.target);
    }
}

TEST_F(FrameViewTest, RowsArePaddedOrUpsideDownInMemory)
{
    // The pane's own size, so every pixel must come out exactly as handed in.
    const int w = 400, h = 225;
    struct {
        const char* what;
        int padding;
        bool bottomUp;
    } cases[] = {{"rows packed", 0, false},
                 {"rows padded by 17 bytes", 17, false},
                 {"rows padded to 4 KiB", 4096 - w * 3 % 4096, false},
                 {"last row first (negative stride)", 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int stride = w * 3 + c.padding;
        std::vector<uint8_t> pixels(size_t(stride) * h, 0xFF);
        auto rgbAt = [](int x, int y) { return Rgb{uint8_t(x % 251), uint8_t(y), uint8_t((x * 7 + y * 3) % 256)}; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb colour = rgbAt(x, y);
                const int row = c.bottomUp ? h - 1 - y : y;
                uint8_t* p = &pixels[size_t(row) * stride + size_t(x) * 3];
                p[0] = colour.r;
                p[1] = colour.g;
                p[2] = colour.b;
            }
        if (c.bottomUp)
            m_view->updateFrameData(&pixels[size_t(h - 1) * stride], w, h, -stride);
        else
            m_view->updateFrameData(pixels.data(), w, h, stride);

        const wxImage image = paint();
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!(pixel(image, x, y) == rgbAt(x, y)) && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel " << x << "," << y << ": " << pixel(image, x, y)
                                  << " instead of " << rgbAt(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(FrameViewTest, LargePicturesShowEachPixelAsTheMeanOfWhatItCovers)
{
    // A picture larger than the pane is shrunk to the rectangle it is shown
    // in, each pixel the rounded mean of the source pixels it covers. Widths
    // whose rows are no multiple of 16 bytes, padded and bottom-up rows.
    struct {
        const char* what;
        int w, h, padding;
        bool bottomUp;
    } cases[] = {{"just over twice the pane", 801, 451, 0, false},
                 {"1080p plus a pixel, padded, last row first", 1921, 1081, 9, true},
                 {"wide: letterboxed", 1000, 300, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int stride = c.w * 3 + c.padding;
        auto value = [](int x, int y, int channel) { return uint8_t((x * 37 + y * 11 + channel * 80 + x * y) % 256); };
        std::vector<uint8_t> pixels(size_t(stride) * c.h, 0xFF);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int channel = 0; channel < 3; ++channel)
                    pixels[size_t(c.bottomUp ? c.h - 1 - y : y) * stride + size_t(x) * 3 + channel] =
                        value(x, y, channel);
        if (c.bottomUp)
            m_view->updateFrameData(&pixels[size_t(c.h - 1) * stride], c.w, c.h, -stride);
        else
            m_view->updateFrameData(pixels.data(), c.w, c.h, stride);

        const wxImage image = paint();
        const wxRect target = FrameView::fitRect(400, 225, c.w, c.h);
        int wrong = 0;
        for (int ty = 0; ty < target.height; ++ty)
            for (int tx = 0; tx < target.width; ++tx) {
                const int x0 = int(int64_t(tx) * c.w / target.width), x1 = int(int64_t(tx + 1) * c.w / target.width);
                const int y0 = int(int64_t(ty) * c.h / target.height), y1 = int(int64_t(ty + 1) * c.h / target.height);
                unsigned char mean[3];
                for (int channel = 0; channel < 3; ++channel) {
                    int sum = 0;
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x)
                            sum += value(x, y, channel);
                    const int count = (x1 - x0) * (y1 - y0);
                    mean[channel] = static_cast<unsigned char>((sum + count / 2) / count);
                }
                const Rgb expected{mean[0], mean[1], mean[2]};
                const Rgb shown = pixel(image, target.x + tx, target.y + ty);
                if (!(shown == expected) && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel " << tx << "," << ty << ": " << shown << " instead of "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(FrameViewTest, WithoutAFrameThePaneIsBlack)
{
    auto expectAllBlack = [](const wxImage& image) {
        int other = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                other += !(pixel(image, x, y) == BLACK);
        EXPECT_EQ(other, 0);
    };
    {
        SCOPED_TRACE("no frame yet");
        expectAllBlack(paint());
    }
    const std::vector<uint8_t> pixels = quarters(64, 48, 64 * 3);
    m_view->updateFrameData(pixels.data(), 64, 48, 64 * 3);
    m_view->clearFrameData();
    {
        SCOPED_TRACE("after clearFrameData");
        expectAllBlack(paint());
    }
}

TEST_F(FrameViewTest, PictureOfANewSizeReplacesTheLast)
{
    const std::vector<uint8_t> wide = quarters(1920, 800, 1920 * 3);
    m_view->updateFrameData(wide.data(), 1920, 800, 1920 * 3);
    const std::vector<uint8_t> square = quarters(100, 100, 300);
    m_view->updateFrameData(square.data(), 100, 100, 300);
    expectFitted(paint(), wxRect(88, 0, 225, 225));
}

TEST_F(FrameViewTest, ResizedPaneFitsTheSamePictureAgain)
{
    const std::vector<uint8_t> pixels = quarters(640, 480, 640 * 3);
    m_view->updateFrameData(pixels.data(), 640, 480, 640 * 3);
    m_view->SetClientSize(300, 400);
    ASSERT_EQ(m_view->GetClientSize(), wxSize(300, 400));
    const wxImage image = paint();
    ASSERT_EQ(image.GetSize(), wxSize(300, 400));
    expectFitted(image, wxRect(0, 88, 300, 225));
}

TEST_F(FrameViewTest, NullPixelsAreRefusedAndTheLastPictureKept)
{
    const std::vector<uint8_t> pixels = quarters(640, 480, 640 * 3);
    m_view->updateFrameData(pixels.data(), 640, 480, 640 * 3);
    {
        ExpectedAsserts expected;
        m_view->updateFrameData(nullptr, 640, 480, 640 * 3);
        ASSERT_EQ(expected.messages.size(), 1u);
        EXPECT_EQ(expected.messages[0], "pixels != nullptr");
    }
    {
        ExpectedAsserts expected;
        m_view->updateFrameData(pixels.data(), 0, 480, 0);
        ASSERT_EQ(expected.messages.size(), 1u);
        EXPECT_EQ(expected.messages[0], "m_frame.IsOk()");
    }
    SCOPED_TRACE("after the refused calls");
    EXPECT_EQ(paint().GetSize(), wxSize(400, 225));
}

TEST_F(FrameViewTest, FramesFromAnotherThreadWhilePainting)
{
    // The encoding thread replaces the picture (changing its size, so the
    // image is made anew) while the GUI thread paints; under the address
    // sanitizer a paint reading a picture being replaced shows as an error.
    const std::vector<uint8_t> a = quarters(320, 240, 320 * 3);
    const std::vector<uint8_t> b = quarters(200, 300, 200 * 3 + 4);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            if (i % 2 == 0)
                m_view->updateFrameData(a.data(), 320, 240, 320 * 3);
            else
                m_view->updateFrameData(b.data(), 200, 300, 200 * 3 + 4);
        }
        done = true;
    });
    int paints = 0;
    while (!done || paints < 5) {
        paint();
        ++paints;
    }
    worker.join();
    // The last one handed in was the tall picture.
    expectFitted(paint(), FrameView::fitRect(400, 225, 200, 300));
}

TEST_F(FrameViewTest, OnScreenLetterboxedPicture)
{
    // The real paint: the pane on screen, its picture letterboxed.
    wxFrame frame(testFrame(), wxID_ANY, "frame view", wxPoint(20, 20), wxDefaultSize,
                  wxFRAME_NO_TASKBAR | wxBORDER_NONE);
    auto* view = new FrameView(&frame, wxID_ANY, wxSize(400, 225), "frameView");
    frame.SetClientSize(view->GetSize());

    // A picture that shows which way is up: a sky, a sun, a field.
    const int w = 1920, h = 800;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
            const bool sun = (x - 1400) * (x - 1400) + (y - 250) * (y - 250) < 120 * 120;
            if (sun) {
                p[0] = 255, p[1] = 230, p[2] = 90;
            } else if (y < h * 3 / 5) {
                p[0] = uint8_t(60 + y / 8), p[1] = uint8_t(120 + y / 8), p[2] = 230;
            } else {
                p[0] = 50, p[1] = uint8_t(140 + (x % 40)), p[2] = 40;
            }
        }
    view->updateFrameData(pixels.data(), w, h, w * 3);
    view->Refresh();

    const wxString path = saveScreenshot(&frame, "frameview_letterbox");
    ASSERT_FALSE(path.empty());
    const wxImage shot(path, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());

    // The client area inside the sunken border, as it sits in the shot.
    const wxPoint client = view->ClientToScreen(wxPoint(0, 0)) - frame.GetScreenPosition();
    const wxSize size = view->GetClientSize();
    const wxRect target = FrameView::fitRect(size.x, size.y, w, h);
    auto at = [&](int x, int y) { return pixel(shot, client.x + x, client.y + y); };
    for (int x : {2, size.x / 2, size.x - 3}) {
        EXPECT_EQ(at(x, target.y / 2), BLACK) << "top bar at x " << x;
        EXPECT_EQ(at(x, target.GetBottom() + (size.y - target.GetBottom()) / 2), BLACK) << "bottom bar at x " << x;
    }
    const Rgb sky = at(target.width / 10, target.y + target.height / 10);
    const Rgb field = at(target.width / 10, target.y + target.height * 9 / 10);
    EXPECT_GT(sky.b, 200) << "sky at the top, got " << sky;
    EXPECT_GT(field.g, 120) << "field at the bottom, got " << field;
    EXPECT_LT(field.b, 80) << "field at the bottom, got " << field;
}

} // namespace
