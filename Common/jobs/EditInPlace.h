#pragma once
// What Open hands its downloaded copies to, so that a copy the user saves can go back to the server. Edit in place
// (Common/edit) implements it, above this layer; without one, copies are opened and not watched.

#include <QString>

#include <cstdint>
#include <string>

class CListingRecord;

class IEditInPlace
{
public:
    virtual ~IEditInPlace() = default;
    // The local folder for the copy of this server file (of the connected server): one of its own inside the
    // process's temporary folder, the same one each time the same file is opened, made when missing. Empty when
    // it cannot be made.
    virtual QString FolderFor(const std::wstring& strServerPath) = 0;
    // Before Open downloads the file again over its earlier copy: stops watching that copy and returns true; when
    // the copy has changes that were not uploaded, asks first, and false means that the user keeps the copy as
    // it is (it stays watched, and is opened without a download).
    virtual bool MayReplace(const std::wstring& strLocal) = 0;
    // A copy that arrived whole from the record's file (nSize bytes, as the job moved them) and was handed to
    // the desktop: watched from now on, its content as the server has it.
    virtual void Add(const std::wstring& strLocal, const CListingRecord& record, std::uint64_t nSize) = 0;
};
