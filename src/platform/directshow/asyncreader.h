// The file source: holds the path of the movie it was given. Its output pin
// appears once a file is loaded; what the file contains is found out when
// the pin is connected (the graph puts the splitter and decoder there).
#pragma once

#include <string>
#include <vector>

#include "platform/directshow/filterbase.h"
#include "platform/directshow/pin.h"

class AsyncReader : public FilterBase, public IFileSourceFilter {
public:
    AsyncReader();

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return addReference(); }
    ULONG Release() override { return releaseReference(); }

    // Fails when the file cannot be opened for reading (not found, a
    // directory, no permission) or a file was loaded already.
    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;

    std::vector<Pin*> pins() override;
    const std::string& path() const { return m_path; }

private:
    ~AsyncReader() override = default;

    Pin m_output;
    std::string m_path; // UTF-8; empty until loaded
};
