#include "gui/batchview.h"

#include <algorithm>
#include <cmath>

#include <wx/filename.h>
#include <wx/intl.h>

#include "gui/movieconfigdlg.h"

wxIMPLEMENT_DYNAMIC_CLASS(BatchView, wxDataViewListCtrl);

// clang-format off
wxBEGIN_EVENT_TABLE(BatchView, wxDataViewListCtrl)
    EVT_DATAVIEW_COLUMN_HEADER_CLICK(wxID_ANY, BatchView::OnColumnHeaderClick)
    EVT_DATAVIEW_ITEM_ACTIVATED(wxID_ANY, BatchView::OnItemActivated)
    EVT_DATAVIEW_ITEM_BEGIN_DRAG(wxID_ANY, BatchView::OnBeginDrag)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // Looked up when a row is made: the language is set after static objects.
    wxString notAvailable()
    {
        // TRANSLATORS: a cell of the batch whose value is unknown ("not available").
        return _("NA");
    }

} // namespace

BatchView::BatchView() = default;

BatchView::BatchView(wxWindow* parent)
    : wxDataViewListCtrl(parent, ID_BATCHVIEW, wxDefaultPosition, wxDefaultSize,
                         wxDV_MULTIPLE | wxDV_ROW_LINES | wxNO_BORDER)
{
    // Column titles marked for the template here, looked up below.
    const struct {
        const char* title;
        int width;
    } columns[COLUMN_COUNT] = {
        {wxTRANSLATE("Name"), 150},       {wxTRANSLATE("Size"), 90},       {wxTRANSLATE("Duration"), 90},
        {wxTRANSLATE("Audio Codec"), 90}, {wxTRANSLATE("Channels"), 90},   {wxTRANSLATE("Sample Rate"), 90},
        {wxTRANSLATE("Video Codec"), 90}, {wxTRANSLATE("Width"), 90},      {wxTRANSLATE("Height"), 90},
        {wxTRANSLATE("Frame Rate"), 90},  {wxTRANSLATE("Directory"), 250},
    };
    // A title longer in the user's language than in English widens its
    // column by the difference: no language cuts a title more than English.
    const wxFont titleFont = GetFont().Bold();
    const auto titleWidth = [&](const wxString& title) {
        int width = 0, height = 0;
        GetTextExtent(title, &width, &height, nullptr, nullptr, &titleFont);
        return width;
    };
    for (const auto& column : columns) {
        const wxString title = wxGetTranslation(column.title);
        const int width = column.width + std::max(0, titleWidth(title) - titleWidth(column.title));
        AppendTextColumn(title, wxDATAVIEW_CELL_INERT, width, wxALIGN_LEFT,
                         wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE);
    }
}

BatchView::~BatchView()
{
    clearJobs();
}

wxString BatchView::sizeText(uint64_t size)
{
    const double gib = 1024.0 * 1024.0 * 1024.0;
    if (size > uint64_t(1) << 30)
        return wxString::Format(_("%.1f GB"), double(size) / gib);
    return wxString::Format(_("%.1f MB"), double(size) / (1024.0 * 1024.0));
}

wxString BatchView::durationText(double seconds)
{
    // A batch list file may hold any number; one that has no whole number of
    // seconds (infinite, not a number, beyond 64 bits) can't be shown.
    if (!(std::fabs(seconds) < 9.2e18))
        return notAvailable();
    const int64_t s = static_cast<int64_t>(seconds);
    return wxString::Format("%.2lld:%.2d:%.2d", static_cast<long long>(s / 3600), int((s % 3600) / 60), int(s % 60));
}

wxString BatchView::frameRateText(int32_t numerator, int32_t denominator)
{
    // Without a denominator there is no rate (only a batch list file can
    // bring one).
    if (denominator == 0)
        return notAvailable();
    return wxString::Format("%.2f", double(numerator) / double(denominator));
}

void BatchView::addItem(batchJob* job)
{
    wxCHECK_RET(job != nullptr, "job != nullptr");
    wxCHECK_RET(job->info, "job->info");
    AppendItem(cellsOf(*job), reinterpret_cast<wxUIntPtr>(job));
    m_modified = true;
    Refresh();
}

size_t BatchView::addItems(const std::vector<batchJob*>& jobs, const std::function<bool(size_t)>& goOn)
{
    // The rows go into the store without a word to the control, which is
    // told once at the end: one new row at a time, it would lay itself out
    // after each (minutes for a list of many thousand movies).
    wxDataViewListStore* store = GetStore();
    size_t added = 0;
    for (; added < jobs.size(); ++added) {
        if (added % 512 == 0 && goOn && !goOn(added))
            break;
        batchJob* job = jobs[added];
        if (job == nullptr || !job->info)
            break;
        auto* line = new wxDataViewListStoreLine(reinterpret_cast<wxUIntPtr>(job));
        line->m_values = cellsOf(*job);
        store->m_data.push_back(line);
    }
    if (added > 0) {
        store->Reset(unsigned(store->m_data.size()));
        m_modified = true;
        Refresh();
    }
    return added;
}

wxVector<wxVariant> BatchView::cellsOf(const batchJob& job)
{
    const ffmpegMovieInfo& info = *job.info;
    const wxFileName name(info.path);
    wxVector<wxVariant> cells(COLUMN_COUNT, wxVariant(notAvailable()));
    cells[COL_NAME] = name.GetFullName();
    cells[COL_SIZE] = sizeText(info.size);
    cells[COL_DURATION] = durationText(info.duration);
    if (!info.audioTracks.empty()) {
        const audioTrackInfo& audio = info.audioTracks[0];
        cells[COL_AUDIO_CODEC] = audio.type;
        cells[COL_CHANNELS] = wxString::Format("%d", audio.channels);
        cells[COL_SAMPLE_RATE] = wxString::Format("%d", audio.sampleRate);
    }
    // Only a job loaded from a batch list can lack a video track.
    if (!info.videoTracks.empty()) {
        const videoTrackInfo& video = info.videoTracks[0];
        cells[COL_VIDEO_CODEC] = video.type;
        cells[COL_WIDTH] = wxString::Format("%d", video.width);
        cells[COL_HEIGHT] = wxString::Format("%d", video.height);
        cells[COL_FRAME_RATE] = frameRateText(video.frameRateNum, video.frameRateDen);
    }
    cells[COL_DIRECTORY] = name.GetPath(wxPATH_GET_VOLUME);
    return cells;
}

batchJob* BatchView::jobOf(const wxDataViewItem& item) const
{
    if (!item.IsOk())
        return nullptr;
    return reinterpret_cast<batchJob*>(GetItemData(item));
}

batchJob* BatchView::jobAt(unsigned row) const
{
    if (row >= unsigned(GetItemCount()))
        return nullptr;
    return jobOf(RowToItem(int(row)));
}

std::vector<batchJob*> BatchView::jobs() const
{
    std::vector<batchJob*> result;
    for (int row = 0; row < GetItemCount(); ++row)
        result.push_back(jobOf(RowToItem(row)));
    return result;
}

bool BatchView::containsPath(const wxString& path) const
{
    for (int row = 0; row < GetItemCount(); ++row) {
        const batchJob* job = jobOf(RowToItem(row));
        if (job != nullptr && job->info && job->info->path == path)
            return true;
    }
    return false;
}

void BatchView::deleteJob(unsigned row)
{
    if (row >= unsigned(GetItemCount()))
        return;
    const wxDataViewItem item = RowToItem(int(row));
    delete jobOf(item);
    SetItemData(item, 0);
    DeleteItem(row);
    m_modified = true;
}

void BatchView::clearJobs()
{
    if (GetItemCount() > 0)
        m_modified = true;
    for (int row = 0; row < GetItemCount(); ++row) {
        const wxDataViewItem item = RowToItem(row);
        delete jobOf(item);
        SetItemData(item, 0);
    }
    DeleteAllItems();
}

void BatchView::OnColumnHeaderClick(wxDataViewEvent& event)
{
    // Before the first sort the GTK control has no sorting column, and a
    // re-sort then compares a column the rows don't have (a crash); the
    // control's own header handling sorts by the clicked column anyway.
    if (GetSortingColumn() != nullptr)
        GetStore()->Resort();
    Refresh();
    event.Skip();
}

void BatchView::OnItemActivated(wxDataViewEvent& event)
{
    event.Skip();
    configureJob(jobOf(event.GetItem()));
}

void BatchView::configureJob(batchJob* job)
{
    if (job == nullptr)
        return;
    auto* dialog = new MovieConfigDlg(job->options, this, _("Movie Config"), wxDefaultPosition, wxSize(400, 300));
    // Apply is the only way the options change.
    if (dialog->ShowModal() == wxID_OK)
        m_modified = true;
    dialog->Destroy();
}

void BatchView::OnBeginDrag(wxDataViewEvent& WXUNUSED(event))
{
    // Rows are not dragged anywhere: no data object, so no drag starts.
}
