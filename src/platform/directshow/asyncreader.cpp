/*
 * Checks that a movie file can be read, remembers its path and from then on offers the output pin.
 */
#include "platform/directshow/asyncreader.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

AsyncReader::AsyncReader() : m_output(*this, PINDIR_OUTPUT) {}

HRESULT AsyncReader::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter)
        return answerInterface(static_cast<IBaseFilter*>(this), ppvObject);
    if (riid == IID_IFileSourceFilter)
        return answerInterface(static_cast<IFileSourceFilter*>(this), ppvObject);
    return E_NOINTERFACE;
}

HRESULT AsyncReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* /*pmt*/)
{
    if (pszFileName == nullptr)
        return E_POINTER;
    // One source loads one file. A failed Load leaves m_path empty, so another attempt is allowed.
    if (!m_path.empty())
        return E_UNEXPECTED;
    std::string path;
    if (!wideToUtf8(pszFileName, path) || path.empty())
        return E_INVALIDARG;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == EACCES ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // fopen in read mode can succeed on a directory, so directories are turned away before it.
    if (S_ISDIR(info.st_mode))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return errno == EACCES ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : E_FAIL;
    // Opened only to prove it readable; the graph later passes the path to the grabber that
    // connects to this source.
    std::fclose(file);
    m_path = path;
    return S_OK;
}

std::vector<Pin*> AsyncReader::pins()
{
    if (m_path.empty())
        return {};
    return {&m_output};
}
