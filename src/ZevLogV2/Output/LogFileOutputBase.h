#pragma once
// ZevLogV2::LogFileOutputBase: what the plain and the encrypted log file
// devices share. It chooses the file's name when it is built, and stops the
// device for good at the first failed write, telling the user why once
// ("Logging will be stopped.": "There is not enough disk space." or "Cannot
// write to log."). The file stays open, nothing later is written and
// nothing is retried.
//
// The name: a path whose last element has a dot (not "." or "..") names a
// file, written as that name followed by "_pid<process id>" in the path's
// folder; any other path is a folder, in which the device makes
// "log_yyMMdd_hhmmss_pid<process id>.log" (with "(1)", "(2)", ... before
// ".log" while a file of that name exists). A relative folder lies below
// the executable's folder. Missing folders are created. When no name can be
// made, the device is disabled at once and its factory fails.
//
// A write that would carry the file past the process's file-size limit
// (RLIMIT_FSIZE, read when the device is built) fails like a write to a full
// disk: left to the system, it would raise SIGXFSZ, which ends the process.
//
// Devices are made by CreateLogFileOutput / CreateLogEncFileOutput and owned
// by the log root's directions; the root calls Write under its lock, so a
// device needs no lock of its own.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace ZevLogV2
{
    class LogFileOutputBase : public IOutputDevice
    {
    public:
        // Tells the user why file logging stopped; Platform::ShowMessageBox
        // unless a test has set another.
        using FailureNotice = void (*)(const std::string& title, const std::string& text);

        explicit LogFileOutputBase(const std::wstring& path);

        // WriteImpl while enabled; its first failure disables the device.
        void Write(const std::wstring& text) final;

        // The file's name ("" when none could be made).
        std::wstring Info() const override;

        // The file's name as a file-system path text; empty when none.
        std::string FileName() const;

        // Fewer than 1024 KiB free in the file's folder (in the generic data
        // folder while there is no name); false when that cannot be read.
        bool LowDiskSpace() const;

        // Replaces the process-wide notice; returns the one it replaces.
        static FailureNotice SetFailureNotice(FailureNotice notice);

    protected:
        const QString& QFileName() const { return m_fileName; }

        // Whether the process has a file-size limit, so that a device must
        // count what it adds (ReserveFileBytes); read when the device is built.
        bool HasFileSizeLimit() const { return m_sizeLimit != 0; }

        // Counts bytes about to be added to the file; false, counting
        // nothing, when they would carry it past the file-size limit.
        bool ReserveFileBytes(std::uint64_t bytes);

    private:
        virtual bool WriteImpl(const std::wstring& text) = 0;

        // The absolute file path for folder and (when not empty) fileName;
        // empty when the folder cannot be had.
        QString MakeFileName(const std::wstring& folder, const QString& fileName) const;

        void Disable();

        QString m_fileName;
        bool m_enabled = true;
        // The file-size limit in bytes; 0 for none.
        std::uint64_t m_sizeLimit = 0;
        std::uint64_t m_fileBytes = 0;
    };

    // What a factory gives: the device and its file's name (FileName()).
    struct LogFileOutputRes
    {
        boost::shared_ptr<IOutputDevice> m_device;
        std::string m_fileName;
    };
}
