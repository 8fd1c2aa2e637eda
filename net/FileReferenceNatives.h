#pragma once

// FileReference (class 2204: browse, upload, download, cancel, and the file's name, type,
// size and dates) and FileReferenceList (class 2205: browse). A movie never sees a path:
// the user picks files in the host's dialogs, and the player reads, uploads or writes
// them. Each FileReference object has a record as its native data; the player's
// FileReferences keeps them all, runs one dialog at a time and turns dialog results and
// transfer progress into the objects' events once per tick, in the security context of the
// code that made each object. The administrator may forbid local file reads, uploads and
// downloads.

#include "movie/player/CoreServices.h"
#include "net/LoadRequestDownload.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class ScriptObject;
class StageScriptHost;
struct AdminConfig;
struct NativeCall;
struct SecurityContext;
class FileReferenceRecord;

class FileReferences : public FileTransferServices {
public:
    // Installs itself as the player's file transfers; config: the administrator's settings
    // (null: nothing is forbidden).
    FileReferences(CorePlayer& core, StageScriptHost& engine, const AdminConfig* config);
    // Stops every transfer (no event is told) and removes itself from the player.
    ~FileReferences() override;
    FileReferences(const FileReferences&) = delete;
    FileReferences& operator=(const FileReferences&) = delete;

    void pollTransfers() override;

    // The natives of the two classes (process-wide; installing them again changes nothing).
    static void install();
    static void dispatchFileReference(NativeCall& call);
    static void dispatchFileReferenceList(NativeCall& call);

    // Records whose objects still live (tests look at the count).
    size_t recordCount() const { return m_records.size(); }

private:
    struct DialogJob;
    using RecordHolder = std::shared_ptr<FileReferenceRecord>;
    friend class FileReferenceRecord;

    static FileReferences* of(NativeCall& call);

    // The members of FileReference on a record's object.
    void construct(NativeCall& call, ScriptObject* self);
    void browse(NativeCall& call, FileReferenceRecord& record, ScriptObject* self);
    void upload(NativeCall& call, const RecordHolder& record, ScriptObject* self);
    void download(NativeCall& call, const RecordHolder& record, ScriptObject* self);
    void cancel(FileReferenceRecord& record);
    void browseList(NativeCall& call, ScriptObject* self);
    static void getProperty(NativeCall& call, FileReferenceRecord& record);

    // The record of a new object made the object's native data; null when it cannot be.
    RecordHolder addRecord(ScriptObject* object);
    // Whether a type list given to browse is acceptable; the pairs go to the dialog.
    bool parseTypeList(NativeCall& call, std::vector<std::pair<std::string, std::string>>& types);

    void pollDialog();
    void finishDialog(DialogJob& job);
    void makeListEntries(DialogJob& job);
    void startDownload(const RecordHolder& record);
    bool startUploadThread(FileReferenceRecord& record);
    void pollUpload(FileReferenceRecord& record);

    // Broadcasts an event to the object's listeners, the object first among the arguments,
    // in the record's security context.
    void raise(FileReferenceRecord& record, const char* event, const std::vector<double>& numbers = {},
               const char* text = nullptr);
    void broadcast(ScriptObject* object, SecurityContext* context, const char* event, const std::vector<double>& numbers,
                   const char* text);

    bool uploadsAllowed() const;
    bool downloadsAllowed() const;
    bool localReadsAllowed() const;

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    const AdminConfig* m_config;
    std::unique_ptr<DialogJob> m_job;  // the one dialog of the player, until its events
    std::vector<RecordHolder> m_records;
};

}  // namespace vx
