// The batch view in a real window: the cells of real and hand-made movies,
// display sorting that leaves the batch order alone, activation opening the
// configuration dialog for the activated row, and ownership of the jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>

#include <json/reader.h>
#include <json/value.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "core/batchlist.h"
#include "gui/batchview.h"
#include "gui/movieconfigdlg.h"
#include "guitest.h"

namespace {

// A job as a batch list file can bring it: records filled by hand.
batchJob* madeJob(const wxString& path, uint64_t size = 1000, double duration = 1.0, bool audio = true,
                  bool video = true, int32_t rateNum = 25, int32_t rateDen = 1)
{
    batchJob* job = newBatchJob();
    job->info->path = path;
    job->info->size = size;
    job->info->duration = duration;
    if (audio) {
        audioTrackInfo track;
        track.channels = 2;
        track.sampleRate = 44100;
        track.name = "Audio Track 1";
        track.type = "vorbis";
        job->info->audioTracks.push_back(track);
    }
    if (video) {
        videoTrackInfo track;
        track.width = 320;
        track.height = 240;
        track.frameRateNum = rateNum;
        track.frameRateDen = rateDen;
        track.name = "Video Track 1";
        track.type = "vp8";
        job->info->videoTracks.push_back(track);
    }
    fillEncodeOptions(job);
    return job;
}

// A frame holding a batch view that fills it, as the main window has one.
class BatchViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(testFrame(), wxID_ANY, "Batch", wxPoint(20, 20), wxSize(1200, 300));
        m_view = new BatchView(m_frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_view, 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_frame->Show();
        // The control lays its columns out once it is on the screen.
        ASSERT_TRUE(waitFor([this] { return m_view->GetColumn(0)->GetWidth() > 0; }));
    }

    void TearDown() override
    {
        if (m_frame != nullptr)
            m_frame->Destroy();
        flushEvents();
    }

    std::vector<std::string> row(int row) const
    {
        std::vector<std::string> cells;
        for (unsigned col = 0; col < BatchView::COLUMN_COUNT; ++col)
            cells.push_back(m_view->GetTextValue(row, col).ToStdString());
        return cells;
    }

    std::string cell(int row, unsigned col) const { return m_view->GetTextValue(row, col).utf8_string(); }

    // The jobs in the order the rows are shown on the screen (top first).
    std::vector<batchJob*> shownOrder() const
    {
        std::vector<std::pair<int, batchJob*>> rows;
        for (int r = 0; r < m_view->GetItemCount(); ++r) {
            const wxDataViewItem item = m_view->RowToItem(r);
            rows.emplace_back(m_view->GetItemRect(item).y, m_view->jobOf(item));
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<batchJob*> jobs;
        for (const auto& entry : rows)
            jobs.push_back(entry.second);
        return jobs;
    }

    // A real click on the header of a column. Successive clicks land on
    // alternate halves of the header, far enough apart for the toolkit not
    // to take two of them for a double click.
    void clickHeader(unsigned column)
    {
        m_headerClicks++;
        int x = 0;
        for (unsigned c = 0; c < column; ++c)
            x += m_view->GetColumn(c)->GetWidth();
        x += m_view->GetColumn(column)->GetWidth() * (m_headerClicks % 2 ? 1 : 3) / 4;
        // The header sits above the top row shown.
        int top = m_view->GetClientSize().y;
        for (int r = 0; r < m_view->GetItemCount(); ++r)
            top = std::min(top, m_view->GetItemRect(m_view->RowToItem(r)).y);
        const wxPoint onHeader = m_view->ClientToScreen(wxPoint(x, top / 2));
        wxUIActionSimulator simulator;
        simulator.MouseMove(onHeader);
        flushEvents();
        simulator.MouseClick();
        flushEvents();
    }

    wxFrame* m_frame = nullptr;
    BatchView* m_view = nullptr;
    int m_headerClicks = 0;
};

TEST_F(BatchViewTest, ElevenColumnsWithTheirTitlesAndWidths)
{
    const std::pair<const char*, int> expected[] = {
        {"Name", 150},    {"Size", 90},        {"Duration", 90},    {"Audio Codec", 90},
        {"Channels", 90}, {"Sample Rate", 90}, {"Video Codec", 90}, {"Width", 90},
        {"Height", 90},   {"Frame Rate", 90},  {"Directory", 250},
    };
    ASSERT_EQ(m_view->GetColumnCount(), 11u);
    EXPECT_EQ(m_view->GetId(), 10009);
    EXPECT_TRUE(m_view->HasFlag(wxDV_MULTIPLE));
    EXPECT_TRUE(m_view->HasFlag(wxDV_ROW_LINES));
    for (unsigned c = 0; c < 11; ++c) {
        SCOPED_TRACE(c);
        const wxDataViewColumn* column = m_view->GetColumn(c);
        EXPECT_EQ(column->GetTitle(), expected[c].first);
        EXPECT_EQ(column->GetWidth(), expected[c].second);
        EXPECT_TRUE(column->IsSortable());
        EXPECT_TRUE(column->IsResizeable());
        EXPECT_EQ(column->GetRenderer()->GetMode(), wxDATAVIEW_CELL_INERT);
    }
}

TEST_F(BatchViewTest, RealMoviesShowWhatTheProbeFound)
{
    const std::vector<wxString> refused =
        addMovies({fixture("basic.mp4"), fixture("video_only.mkv"), fixture("ntsc_30000_1001.mp4")}, *m_view);
    EXPECT_TRUE(refused.empty());
    ASSERT_EQ(m_view->GetItemCount(), 3);
    const std::string dir = wxFileName(fixture("basic.mp4")).GetPath().utf8_string();
    const wxULongLong basicSize = wxFileName(fixture("basic.mp4")).GetSize();

    const std::vector<std::string> basic = {"basic.mp4", BatchView::sizeText(basicSize.GetValue()).utf8_string(),
                                            "00:00:02",  "aac",
                                            "2",         "44100",
                                            "h264",      "160",
                                            "120",       "25.00",
                                            dir};
    EXPECT_EQ(row(0), basic);
    EXPECT_EQ(cell(0, BatchView::COL_SIZE), "0.0 MB"); // a few kilobytes
    // No audio stream: the three audio columns say so.
    EXPECT_EQ(cell(1, BatchView::COL_NAME), "video_only.mkv");
    EXPECT_EQ(cell(1, BatchView::COL_AUDIO_CODEC), "NA");
    EXPECT_EQ(cell(1, BatchView::COL_CHANNELS), "NA");
    EXPECT_EQ(cell(1, BatchView::COL_SAMPLE_RATE), "NA");
    EXPECT_EQ(cell(1, BatchView::COL_VIDEO_CODEC), "h264");
    EXPECT_EQ(cell(2, BatchView::COL_FRAME_RATE), "29.97");
    EXPECT_EQ(cell(2, BatchView::COL_DURATION), "00:00:01");

    // The same path again is in the batch already, and is refused.
    EXPECT_TRUE(m_view->containsPath(fixture("basic.mp4")));
    EXPECT_EQ(addMovies({fixture("basic.mp4")}, *m_view), std::vector<wxString>{fixture("basic.mp4")});
    EXPECT_EQ(m_view->GetItemCount(), 3);
    EXPECT_FALSE(m_view->containsPath(fixture("BASIC.mp4")));
    EXPECT_FALSE(m_view->containsPath(fixture("basic")));

    EXPECT_FALSE(saveScreenshot(m_frame, "batchview").empty());
}

TEST_F(BatchViewTest, SizeDurationAndFrameRateCells)
{
    struct Case {
        uint64_t size;
        double duration;
        int32_t rateNum, rateDen;
        const char *sizeText, *durationText, *rateText;
    };
    const Case cases[] = {
        {1073741824ull, 3725.9, 25, 1, "1024.0 MB", "01:02:05", "25.00"},
        {1073741825ull, 0.5, 30000, 1001, "1.0 GB", "00:00:00", "29.97"},
        {5000000000ull, 360000.0, 24000, 1001, "4.7 GB", "100:00:00", "23.98"},
        {734003200ull, 59.999, 50, 1, "700.0 MB", "00:00:59", "50.00"},
        {0ull, 0.0, 1, 3, "0.0 MB", "00:00:00", "0.33"},
        // Numbers only a batch list file can bring.
        {1048575ull, std::numeric_limits<double>::infinity(), 25, 0, "1.0 MB", "NA", "NA"},
        {1ull, std::numeric_limits<double>::quiet_NaN(), 0, 0, "0.0 MB", "NA", "NA"},
        {1ull, 1e300, 0, 1, "0.0 MB", "NA", "0.00"},
        {1ull, 1e15, -25, 1, "0.0 MB", "277777777777:46:40", "-25.00"},
    };
    for (const Case& c : cases)
        m_view->addItem(madeJob("/films/a.mkv", c.size, c.duration, true, true, c.rateNum, c.rateDen));
    ASSERT_EQ(m_view->GetItemCount(), int(std::size(cases)));
    for (int r = 0; r < m_view->GetItemCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(r, BatchView::COL_SIZE), cases[r].sizeText);
        EXPECT_EQ(cell(r, BatchView::COL_DURATION), cases[r].durationText);
        EXPECT_EQ(cell(r, BatchView::COL_FRAME_RATE), cases[r].rateText);
    }
}

TEST_F(BatchViewTest, AJobWithoutVideoShowsNAInTheVideoColumns)
{
    m_view->addItem(madeJob("/films/sound only.ogg", 2048, 3.0, true, false));
    m_view->addItem(madeJob("/films/nothing", 2048, 3.0, false, false));
    ASSERT_EQ(m_view->GetItemCount(), 2);
    EXPECT_EQ(row(0), (std::vector<std::string>{"sound only.ogg", "0.0 MB", "00:00:03", "vorbis", "2", "44100", "NA",
                                                "NA", "NA", "NA", "/films"}));
    EXPECT_EQ(row(1), (std::vector<std::string>{"nothing", "0.0 MB", "00:00:03", "NA", "NA", "NA", "NA", "NA", "NA",
                                                "NA", "/films"}));
}

TEST_F(BatchViewTest, SortingByAColumnChangesTheDisplayOnlyNeverTheBatchOrder)
{
    // Added in this order; by size text the display order is b, c, a.
    batchJob* a = madeJob("/films/a.mkv", 734003200ull);  // "700.0 MB"
    batchJob* b = madeJob("/films/b.mkv", 5000000000ull); // "4.7 GB"
    batchJob* c = madeJob("/films/c.mkv", 52428800ull);   // "50.0 MB"
    for (batchJob* job : {a, b, c})
        m_view->addItem(job);
    ASSERT_TRUE(showAndPaint(m_frame));
    const std::vector<batchJob*> added = {a, b, c};
    EXPECT_EQ(shownOrder(), added);

    clickHeader(BatchView::COL_SIZE);
    EXPECT_TRUE(waitFor([&] { return shownOrder() == std::vector<batchJob*>{b, c, a}; }));
    clickHeader(BatchView::COL_SIZE);
    EXPECT_TRUE(waitFor([&] { return shownOrder() == std::vector<batchJob*>{a, c, b}; }));
    EXPECT_FALSE(saveScreenshot(m_frame, "batchview_sorted").empty());

    // The batch is still in the order the movies were added, and a saved
    // batch list holds them that way.
    EXPECT_EQ(m_view->jobs(), added);
    EXPECT_EQ(m_view->jobAt(0), a);
    const wxString list = wxFileName::CreateTempFileName("kiln-batch") + ".kbl";
    BatchList batchList;
    ASSERT_EQ(batchList.save(list, m_view->jobs()), 0);
    std::ifstream in(list.utf8_string());
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(in, root));
    ASSERT_EQ(root["jobs"].size(), 3u);
    std::vector<std::string> saved;
    for (const Json::Value& job : root["jobs"])
        saved.push_back(job["i_path"].asString());
    EXPECT_EQ(saved, (std::vector<std::string>{"/films/a.mkv", "/films/b.mkv", "/films/c.mkv"}));
    wxRemoveFile(list);
}

} // namespace

// What the test does with the configuration dialog the view opens: checks it
// edits the expected options, then closes it without Apply.
template <>
class wxExpectModal<MovieConfigDlg> : public wxExpectModalBase<MovieConfigDlg> {
public:
    wxExpectModal(std::shared_ptr<encodeOptions> expected, bool* shown)
        : m_expected(std::move(expected)),
          m_shown(shown)
    {
    }

protected:
    int OnInvoked(MovieConfigDlg* dialog) const override
    {
        *m_shown = true;
        EXPECT_EQ(dialog->options().get(), m_expected.get());
        EXPECT_EQ(dialog->GetTitle(), "Movie Config");
        EXPECT_EQ(dialog->GetId(), MovieConfigDlg::ID_MOVIECONFIGDLG);
        return wxID_CANCEL;
    }

private:
    std::shared_ptr<encodeOptions> m_expected;
    bool* m_shown;
};

namespace {

TEST_F(BatchViewTest, ActivatingARowOpensTheConfigurationOfThatRowsJob)
{
    batchJob* a = madeJob("/films/a.mkv", 734003200ull);
    batchJob* b = madeJob("/films/b.mkv", 5000000000ull);
    batchJob* c = madeJob("/films/c.mkv", 52428800ull);
    for (batchJob* job : {a, b, c})
        m_view->addItem(job);
    ASSERT_TRUE(showAndPaint(m_frame));
    // Sorted by size, the top row is b although it was added second: the
    // dialog must edit b's options, not those of the first row added.
    clickHeader(BatchView::COL_SIZE);
    ASSERT_TRUE(waitFor([&] { return shownOrder().front() == b; }));

    const wxRect top = m_view->GetItemRect(m_view->RowToItem(1)); // b's row, now on top
    wxUIActionSimulator simulator;
    simulator.MouseMove(m_view->ClientToScreen(top.GetPosition() + wxPoint(20, top.height / 2)));
    flushEvents();
    bool shown = false;
    wxTEST_DIALOG(
        {
            simulator.MouseDblClick();
            EXPECT_TRUE(waitFor([&shown] { return shown; }));
        },
        wxExpectModal<MovieConfigDlg>(b->options, &shown));
    EXPECT_EQ(b->options->bitrate, 5000);
}

TEST_F(BatchViewTest, NoRowIsEverDragged)
{
    batchJob* job = madeJob("/films/a.mkv");
    m_view->addItem(job);
    // The control starts a drag only when the begin-drag event is handled
    // and given something to carry.
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, m_view, m_view->RowToItem(0));
    EXPECT_TRUE(m_view->ProcessWindowEvent(event));
    EXPECT_EQ(event.GetDataObject(), nullptr);
}

TEST_F(BatchViewTest, TheViewOwnsItsJobs)
{
    std::vector<std::weak_ptr<encodeOptions>> options;
    for (const char* path : {"/films/a.mkv", "/films/b.mkv", "/films/c.mkv", "/films/d.mkv"}) {
        batchJob* job = madeJob(path);
        options.push_back(job->options);
        m_view->addItem(job);
    }
    EXPECT_TRUE(m_view->containsPath("/films/b.mkv"));
    m_view->deleteJob(1);
    EXPECT_TRUE(options[1].expired());
    EXPECT_FALSE(m_view->containsPath("/films/b.mkv"));
    EXPECT_EQ(m_view->GetItemCount(), 3);

    m_view->clearJobs();
    EXPECT_EQ(m_view->GetItemCount(), 0);
    EXPECT_TRUE(options[0].expired());
    EXPECT_FALSE(m_view->containsPath("/films/a.mkv"));

    // Rows still there when the view goes take their jobs with them.
    batchJob* last = madeJob("/films/e.mkv");
    std::weak_ptr<encodeOptions> lastOptions = last->options;
    m_view->addItem(last);
    m_frame->Destroy();
    m_frame = nullptr;
    flushEvents();
    EXPECT_TRUE(lastOptions.expired());
}

TEST_F(BatchViewTest, ANullJobIsRefusedWithAnAssertion)
{
    ExpectedAsserts expected;
    m_view->addItem(nullptr);
    EXPECT_EQ(expected.messages, std::vector<std::string>{"job != nullptr"});
    EXPECT_EQ(m_view->GetItemCount(), 0);
}

} // namespace
