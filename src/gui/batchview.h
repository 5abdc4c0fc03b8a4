// The batch view: the list of movies of the batch, one row per job, showing
// what the probe found out about each input movie in eleven text columns.
// The view owns the jobs of its rows; the order of the batch is the order in
// which rows were added, whatever column the display is sorted by.
// Activating a row (double-click, Enter) opens the movie configuration
// dialog for its job.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/dataview.h>

#include "core/movierecords.h"
#include "importers/moviecandidates.h"

class BatchView : public wxDataViewListCtrl, public MovieBatch {
    wxDECLARE_DYNAMIC_CLASS(BatchView);
    wxDECLARE_EVENT_TABLE();

public:
    enum { ID_BATCHVIEW = 10009 };

    // Column positions.
    enum {
        COL_NAME,
        COL_SIZE,
        COL_DURATION,
        COL_AUDIO_CODEC,
        COL_CHANNELS,
        COL_SAMPLE_RATE,
        COL_VIDEO_CODEC,
        COL_WIDTH,
        COL_HEIGHT,
        COL_FRAME_RATE,
        COL_DIRECTORY,
        COLUMN_COUNT
    };

    BatchView();
    explicit BatchView(wxWindow* parent);
    ~BatchView() override;

    // Appends a row for `job` (cells from its movie record) and takes
    // ownership of the job.
    void addItem(batchJob* job);

    // Appends rows for `jobs` in one pass, the control told once at the end,
    // and takes ownership of the jobs added. `goOn` (when given) is asked
    // now and then with the number added so far; when it says no, adding
    // stops there. Returns how many were added: the caller still owns the
    // rest.
    size_t addItems(const std::vector<batchJob*>& jobs, const std::function<bool(size_t)>& goOn = {});

    // Whether some row's job has exactly this input path.
    bool containsPath(const wxString& path) const override;

    // MovieBatch: the movie candidate steps append through addItem.
    void addMovie(batchJob* job) override { addItem(job); }

    // Deletes every row together with its job.
    void clearJobs();

    // Deletes one row (store order) together with its job.
    void deleteJob(unsigned row);

    // The job of a row in store order (the batch's order), or of an item.
    batchJob* jobAt(unsigned row) const;
    batchJob* jobOf(const wxDataViewItem& item) const;

    // Every job, in the batch's order (the order the rows were added).
    std::vector<batchJob*> jobs() const;

    // Whether the batch changed since it was last opened or saved (or since
    // the window was made): adding, removing and clearing rows and applying a
    // movie's options mark it; opening and saving a batch list unmark it.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // Shows the movie configuration dialog for a job; marks the batch when
    // the options were applied.
    void configureJob(batchJob* job);

    // Cell texts.
    static wxString sizeText(uint64_t size);
    static wxString durationText(double seconds);
    static wxString frameRateText(int32_t numerator, int32_t denominator);

    void OnColumnHeaderClick(wxDataViewEvent& event);
    void OnItemActivated(wxDataViewEvent& event);
    void OnBeginDrag(wxDataViewEvent& event);

private:
    // The cells of a job's row, from its movie record.
    static wxVector<wxVariant> cellsOf(const batchJob& job);

    bool m_modified = false;
};
