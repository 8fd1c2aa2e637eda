#include "net/FileReferenceNatives.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/UrlQueue.h"
#include "net/FileUpload.h"
#include "net/PendingRequest.h"
#include "net/PlayerGlobals.h"
#include "net/SandboxLoads.h"
#include "net/Url.h"
#include "runtime/CString.h"
#include "runtime/File.h"
#include "runtime/GC.h"
#include "runtime/ScanRoot.h"
#include "runtime/String8.h"
#include "script/DateObject.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/PropertySlot.h"
#include "script/ScriptObject.h"
#include "script/StageNatives.h"
#include "script/StageScriptHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

enum Member : int32_t {
    kBrowse = 0,
    kUpload = 1,
    kDownload = 2,
    kCancel = 3,
    kConstruct = 200,
    kName = 300,
    kType = 301,
    kSize = 303,
    kModificationDate = 304,
    kCreationDate = 305,
    kCreator = 307,
    kIgnoredStore = 399,  // the setter of every property: assignments change nothing
};

// The ids of uploads' permission requests, for the whole process.
std::atomic<uint32_t> g_transferCounter{0};

// The file name of a path or URL: the text after its last '/' or '\', cut at its first '?'.
std::string fileNameOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t query = name.find('?'); query != std::string::npos)
        name.resize(query);
    return name;
}

// The name's text from its last '.' on, the dot included; empty without one.
std::string typeOfName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A name a movie suggests for a download: printable, and nothing a path or a shell would
// read as more than a name.
bool acceptableSuggestedName(const std::string& name)
{
    for (unsigned char c : name)
        if (c < 32 || std::strchr("/\\:*?\"<>%|", c))
            return false;
    return true;
}

bool startsWithHttps(const std::string& text)
{
    return startsWithNoCase(text.c_str(), "https");
}

// Whether the URL text names its port after the host.
bool namesPort(const std::string& text)
{
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return false;
    const size_t start = scheme + 3;
    const size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    return colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
}

}  // namespace

// The native data of one FileReference object: the chosen file and its transfer.
class FileReferenceRecord final : public DownloadTransfer {
public:
    explicit FileReferenceRecord(FileReferences* owner, ScriptObject* object) : m_owner(owner), object(object) {}
    ~FileReferenceRecord() override { endTransfers(); }

    // ---- The download's reports (UI thread)
    void onOpen() override
    {
        if (m_owner)
            m_owner->raise(*this, "onOpen");
    }
    void onProgress(uint64_t loaded, int64_t total) override
    {
        bytesDone = uint32_t(loaded);
        bytesTotal = total > 0 ? uint32_t(total) : 0;
        progressPending = true;
    }
    void onComplete() override
    {
        downloadFinished = true;
        letGo(kDownloadHold);
        if (!m_owner)
            return;
        flushProgress();
        m_owner->raise(*this, "onComplete");
    }
    void onIOError() override
    {
        downloadFinished = true;
        letGo(kDownloadHold);
        if (m_owner && !cancelled)
            m_owner->raise(*this, "onIOError");
    }
    void onSecurityError() override
    {
        downloadFinished = true;
        letGo(kDownloadHold);
        if (m_owner && !cancelled)
            m_owner->raise(*this, "onSecurityError", {}, "securitySandboxError");
    }
    bool done() const override { return downloadFinished; }

    void flushProgress()
    {
        if (!progressPending || !m_owner)
            return;
        progressPending = false;
        m_owner->raise(*this, "onProgress", {double(bytesDone), double(bytesTotal)});
    }

    // The object is kept while a dialog or transfer runs: counted, and traced through a
    // root of its own (the collector traces what it keeps; a count alone keeps nothing).
    // Each of them keeps it for itself: a dialog that ends lets go only of its own hold, and
    // the upload running beside it keeps the object to its end.
    enum Hold : uint8_t { kDialogHold = 1, kUploadHold = 2, kDownloadHold = 4 };
    bool holds(uint8_t why) const { return (held & why) != 0; }
    void hold(uint8_t why)
    {
        if (!object)
            return;
        if (!held) {
            object->addRef();
            heldObject = object;
            heldRoot = std::make_unique<ScanRoot>(GC::ofObject(object), &heldObject, sizeof(heldObject));
        }
        held |= why;
    }
    void letGo(uint8_t why)
    {
        if (!(held & why))
            return;
        held &= uint8_t(~why);
        if (held)
            return;
        if (object)
            object->release();
        heldRoot.reset();
        heldObject = nullptr;
    }
    void letGoAll() { letGo(kDialogHold | kUploadHold | kDownloadHold); }

    void clearFile()
    {
        path.clear();
        name.clear();
        type.clear();
        selected = false;
    }
    void setFile(const std::string& chosen)
    {
        clearFile();
        path = chosen;
        name = fileNameOfPath(chosen);
        type = typeOfName(name);
    }

    // The download the record started, while it runs.
    FileDownloadRequest* runningDownload()
    {
        if (!transferId || !registry)
            return nullptr;
        return dynamic_cast<FileDownloadRequest*>(registry->findById(transferId));
    }
    void cancelDownload()
    {
        if (downloadFinished)
            return;
        if (FileDownloadRequest* request = runningDownload()) {
            request->forgetTransfer();
            request->setReleased();
        }
        downloadFinished = true;
        letGo(kDownloadHold);
    }
    // The player or the object goes: no transfer outlives it, and nothing is told.
    void endTransfers()
    {
        cancelDownload();
        upload.reset();
        letGoAll();
        m_owner = nullptr;
    }

    FileReferences* m_owner;
    ScriptObject* object;                // null once the object was collected
    uint8_t held = 0;                    // the holds (Hold) that keep the object
    ScriptObject* heldObject = nullptr;  // the object while held, traced through heldRoot
    std::unique_ptr<ScanRoot> heldRoot;
    SecurityContext* context = nullptr;  // lasting: events and checks of the record
    std::string url;                     // the resolved target of a transfer
    uint32_t transferId = 0;             // the download's request id, or the upload's permission id
    RequestRegistry* registry = nullptr;
    std::string path, name, type;
    bool selected = false;
    bool cancelled = false;
    bool downloadFinished = true;
    bool progressPending = false;
    uint32_t bytesDone = 0;
    uint32_t bytesTotal = 0;
    std::unique_ptr<FileUpload> upload;
};

namespace {

using RecordHolder = std::shared_ptr<FileReferenceRecord>;

// The object's record goes with the object: its transfers stop and the player's list
// forgets it at the next tick.
void releaseRecord(ScriptObject*, intptr_t data)
{
    auto* holder = reinterpret_cast<RecordHolder*>(data);
    if (!holder)
        return;
    (*holder)->object = nullptr;
    (*holder)->held = 0;
    (*holder)->heldRoot.reset();
    (*holder)->heldObject = nullptr;
    delete holder;
}

RecordHolder recordOf(ScriptObject* object)
{
    if (!object || object->native()->release != releaseRecord || !object->native()->nativeData)
        return nullptr;
    return *reinterpret_cast<RecordHolder*>(object->native()->nativeData);
}

std::string textOf(NativeCall& call, ScriptValue value)
{
    char* t = call.toText(value);
    std::string out = t ? t : "";
    textFree(t);
    return out;
}

}  // namespace

// The dialog of a browse or a download, from its start until its events.
struct FileReferences::DialogJob {
    enum Kind { Browse, Save, ListBrowse };
    enum State : int32_t { Running = 1, Ended = 2, Chosen = 3, Cancelled = 4, SavePathChosen = 5, SaveCancelled = 6 };
    Kind kind = Browse;
    int32_t state = Running;
    RecordHolder record;            // Browse and Save
    ScriptObject* list = nullptr;   // ListBrowse: counted and traced while the job lives
    std::unique_ptr<ScanRoot> listRoot;
    SecurityContext* context = nullptr;
    std::vector<std::string> paths;  // what the open dialog chose
    std::string savePath;           // what the save dialog chose
};

// ---- The manager ----------------------------------------------------------------------

FileReferences::FileReferences(CorePlayer& core, StageScriptHost& engine, const AdminConfig* config)
    : m_core(core), m_engine(engine), m_config(config)
{
    m_core.setFileTransfers(this);
}

FileReferences::~FileReferences()
{
    if (m_core.fileTransfers() == this)
        m_core.setFileTransfers(nullptr);
    if (m_job && m_job->list)
        m_job->list->release();
    m_job.reset();
    for (const RecordHolder& record : m_records)
        record->endTransfers();
    m_records.clear();
}

void FileReferences::install()
{
    NativeRegistry::installDispatcher(2204, dispatchFileReference);
    NativeRegistry::installDispatcher(2205, dispatchFileReferenceList);
}

FileReferences* FileReferences::of(NativeCall& call)
{
    CorePlayer* core = StageNatives::core(call);
    return core ? dynamic_cast<FileReferences*>(core->fileTransfers()) : nullptr;
}

bool FileReferences::uploadsAllowed() const { return !m_config || !m_config->fileUploadDisable; }
bool FileReferences::downloadsAllowed() const { return !m_config || !m_config->fileDownloadDisable; }
bool FileReferences::localReadsAllowed() const { return !m_config || !m_config->localFileReadDisable; }

void FileReferences::dispatchFileReference(NativeCall& call)
{
    FileReferences* self = of(call);
    const int32_t member = call.memberIndex;
    // The constructor's step is handed the new object; the methods work on `this`.
    ScriptObject* object = member == kConstruct ? (call.argc > 0 && call.args[0].isObject() ? call.host->toObject(call.args[0]) : nullptr)
                                                : nativeThisObject(call);
    if (!self || !object)
        return;
    if (member >= kName && member <= kIgnoredStore) {
        if (RecordHolder record = recordOf(object))
            getProperty(call, *record);
        return;
    }
    // Nothing at all when the administrator forbids reading local files, or every transfer.
    if (!self->localReadsAllowed() || (!self->uploadsAllowed() && !self->downloadsAllowed())) {
        call.result.setBoolean(false);
        return;
    }
    if (member == kConstruct) {
        self->construct(call, object);
        return;
    }
    RecordHolder record = recordOf(object);
    if (!record)
        return;
    switch (member) {
    case kBrowse:
        if (self->uploadsAllowed())
            self->browse(call, *record, object);
        break;
    case kUpload:
        if (self->uploadsAllowed())
            self->upload(call, record, object);
        break;
    case kDownload:
        if (self->downloadsAllowed())
            self->download(call, record, object);
        break;
    case kCancel:
        self->cancel(*record);
        break;
    default:
        break;
    }
}

void FileReferences::dispatchFileReferenceList(NativeCall& call)
{
    FileReferences* self = of(call);
    ScriptObject* object = nativeThisObject(call);
    if (!self || !object || call.memberIndex != kBrowse)
        return;
    if (!self->localReadsAllowed() || !self->uploadsAllowed()) {
        call.result.setBoolean(false);
        return;
    }
    self->browseList(call, object);
}

FileReferences::RecordHolder FileReferences::addRecord(ScriptObject* object)
{
    // A record anew replaces the old one (a list's entry gets one after its constructor).
    if (RecordHolder old = recordOf(object)) {
        old->endTransfers();
        object->setNativeRelease(nullptr);
        delete reinterpret_cast<RecordHolder*>(object->native()->nativeData);
        object->setNativeData(0);
    }
    if (object->native()->release || object->native()->nativeData)
        return nullptr;  // an object of another class
    auto record = std::make_shared<FileReferenceRecord>(this, object);
    auto* holder = new RecordHolder(record);
    object->setNativeData(reinterpret_cast<intptr_t>(holder));
    if (object->native()->nativeData != reinterpret_cast<intptr_t>(holder)) {
        delete holder;
        return nullptr;
    }
    object->setNativeRelease(releaseRecord);
    m_records.insert(m_records.begin(), record);
    return record;
}

void FileReferences::construct(NativeCall& call, ScriptObject* self)
{
    static const char* const kNames[] = {"name", "type", "size", "modificationDate", "creationDate", "creator"};
    static const int32_t kGetters[] = {kName, kType, kSize, kModificationDate, kCreationDate, kCreator};
    for (size_t i = 0; i < 6; ++i)
        self->addNativeAccessorByName(kNames[i], dispatchFileReference, kGetters[i], kIgnoredStore, 0);
    (void)call;
    addRecord(self);
}

void FileReferences::getProperty(NativeCall& call, FileReferenceRecord& record)
{
    const bool hasPath = !record.path.empty();
    const char* path = record.path.c_str();
    switch (call.memberIndex) {
    case kName:
        if (!record.name.empty() || hasPath)
            call.setResultText(record.name.c_str());
        break;
    case kType:
        if (hasPath)
            call.setResultText(record.type.c_str());
        break;
    case kSize:
        if (hasPath) {
            uint32_t size = 0;
            if (!FileSystem::sizeOfPath(path, size))
                size = 0;
            call.result.setDouble(call.host, double(size));
        }
        break;
    case kModificationDate:
    case kCreationDate: {
        if (!hasPath)
            break;
        double time = 0;
        if (call.memberIndex == kModificationDate)
            time = FileSystem::modificationTime(path);
        else if (!FileSystem::creationTime(path, time))
            time = 0;
        if (time == 0)
            break;
        ScriptObject* date = call.host->newObject(0);
        if (!date)
            break;
        NativeRegistry::makeInstanceOf(call.host, call.services, date, "Date", false);
        if (setDateTime(date, time))
            call.result.setObject(date);
        break;
    }
    default:
        break;  // creator, and every assignment
    }
}

bool FileReferences::parseTypeList(NativeCall& call, std::vector<std::pair<std::string, std::string>>& types)
{
    ScriptObject* list = call.args[0].isObject() ? call.host->toObject(call.args[0]) : nullptr;
    if (!list)
        return false;
    Interpreter& in = m_engine.interpreter();
    const double length = call.host->toNumber(in.getMember(list, in.intern("length")));
    // An endless length is no list (and has no integer count to walk).
    if (!(length >= 1) || !std::isfinite(length))
        return false;
    int32_t withMacType = -1;  // unknown until the first element
    for (int64_t i = 0; i < int64_t(length); ++i) {
        if (!call.withinTimeLimitAt(i))
            return false;
        ScriptObject* entry = call.host->toObject(in.getMember(list, in.intern(std::to_string(i).c_str())));
        if (!entry)
            return false;
        const std::string description = textOf(call, in.getMember(entry, in.intern("description")));
        const std::string extension = textOf(call, in.getMember(entry, in.intern("extension")));
        if (description.empty() || extension.empty())
            return false;
        bool found = false;
        const ScriptValue macType = in.getMember(entry, in.intern("macType"), Interpreter::kSearchResolve, &found);
        const bool has = found && !macType.isUndefined();
        if (withMacType >= 0 && has != (withMacType == 1))
            return false;
        withMacType = has ? 1 : 0;
        if (has && textOf(call, macType).empty())
            return false;
        types.emplace_back(description, extension);
    }
    return true;
}

// ---- browse ---------------------------------------------------------------------------

void FileReferences::browse(NativeCall& call, FileReferenceRecord& record, ScriptObject* self)
{
    std::vector<std::pair<std::string, std::string>> types;
    if (call.argc > 0 && !parseTypeList(call, types))
        return;
    if (m_job) {
        call.result.setBoolean(false);
        return;
    }
    record.context = m_core.security().lastingContext(self->securityContext());
    record.hold(FileReferenceRecord::kDialogHold);
    m_job = std::make_unique<DialogJob>();
    DialogJob& job = *m_job;
    job.kind = DialogJob::Browse;
    job.record = recordOf(self);
    job.context = record.context;
    // The host's dialogs are modal on this thread: the job has ended when it returns.
    OpenFileRequest request;
    request.kind = 2;
    request.requester = record.context;
    request.types = types.empty() ? nullptr : &types;
    job.state = m_core.host().browseForOpenFile(request, job.paths) ? DialogJob::Ended : DialogJob::Cancelled;
    call.result.setBoolean(true);
}

void FileReferences::browseList(NativeCall& call, ScriptObject* self)
{
    std::vector<std::pair<std::string, std::string>> types;
    if (call.argc > 0 && !parseTypeList(call, types)) {
        call.result.setBoolean(false);
        return;
    }
    Interpreter& in = m_engine.interpreter();
    ScriptObject* fresh = call.host->newArray();
    if (fresh)
        in.setMember(self, in.intern("fileList"), ScriptValue::fromPointer(fresh, kTypeObject));
    if (m_job) {
        call.result.setBoolean(false);
        return;
    }
    m_job = std::make_unique<DialogJob>();
    DialogJob& job = *m_job;
    job.kind = DialogJob::ListBrowse;
    job.list = self;
    self->addRef();
    job.listRoot = std::make_unique<ScanRoot>(GC::ofObject(self), &job.list, sizeof(job.list));
    job.context = m_core.security().lastingContext(self->securityContext());
    OpenFileRequest request;
    request.kind = 2;
    request.multiple = true;
    request.requester = job.context;
    request.types = types.empty() ? nullptr : &types;
    job.state = m_core.host().browseForOpenFile(request, job.paths) ? DialogJob::Ended : DialogJob::Cancelled;
    call.result.setBoolean(true);
}

// ---- download -------------------------------------------------------------------------

void FileReferences::download(NativeCall& call, const RecordHolder& record, ScriptObject* self)
{
    call.result.setBoolean(false);
    const std::string text = call.argc > 0 ? textOf(call, call.args[0]) : std::string();
    if (text.empty())
        return;
    std::string name;
    const bool suggested = call.argc > 1;
    if (suggested) {
        name = textOf(call, call.args[1]);
        if (!acceptableSuggestedName(name))
            return;
    }
    SecurityContext* context = m_core.security().lastingContext(self->securityContext());
    const bool remote = !context || context->sandboxType() == PendingRequest::kRemote;
    if (isBlockedScheme(text.c_str(), remote)) {
        record->context = context;
        raise(*record, "onSecurityError", {}, "securitySandboxError");
        return;
    }
    if (m_job || !context)
        return;
    auto* loader = dynamic_cast<SandboxLoader*>(m_core.urlQueue().loader());
    if (!loader)
        return;
    record->clearFile();
    record->context = context;
    const std::string resolved = loader->resolveUrl(text, context->url);
    if (Url::fromText(resolved.c_str()).kind() != UrlKind::Network)
        return;
    record->url = resolved;
    if (!suggested)
        name = fileNameOfPath(text);
    // A name taken from the URL only fills the dialog; still, it must be a plain name.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("\0", 1)) != std::string::npos)
        return;
    for (unsigned char c : name)
        if (c < 32)
            return;
    record->hold(FileReferenceRecord::kDialogHold);
    m_job = std::make_unique<DialogJob>();
    DialogJob& job = *m_job;
    job.kind = DialogJob::Save;
    job.record = record;
    job.context = context;
    HostInterface& host = m_core.host();
    const bool chosen = host.beginSaveDialog(context, name.c_str()) && host.runSaveDialog();
    job.state = chosen ? DialogJob::Ended : DialogJob::SaveCancelled;
    call.result.setBoolean(true);
}

void FileReferences::startDownload(const RecordHolder& record)
{
    auto* loader = dynamic_cast<SandboxLoader*>(m_core.urlQueue().loader());
    SecurityContext* context = record->context;
    if (!loader || !context || !record->object)
        return;
    // A download still running for the object is replaced: it would tell its events as
    // this one's and could put its file over the one the user just chose.
    record->cancelDownload();
    record->cancelled = false;
    record->downloadFinished = false;
    record->bytesDone = record->bytesTotal = 0;
    record->progressPending = false;
    // The sandbox first: a movie that may only read local files sends nothing anywhere.
    if (!m_core.security().mayRequestUrl(record->url.c_str(), context, -1)) {
        record->downloadFinished = true;
        raise(*record, "onSecurityError", {}, "securitySandboxError");
        return;
    }
    auto* request = new FileDownloadRequest(loader->registry(), &m_core, record.get(), record->path);
    request->init(Url::fromText(record->url.c_str()), nullptr, 0, nullptr, 0, 0);
    request->setRecheckFor(context);
    request->setRequester(context->sandboxType(), context->isTrusted());
    record->registry = &loader->registry();
    record->transferId = request->id();
    // The request goes out only once the movie may have the data: a refused download is
    // never fetched, and its opening and progress (the file's size) are not told. The
    // object is kept until the download ends.
    record->hold(FileReferenceRecord::kDownloadHold);
    const uint32_t id = record->transferId;
    std::weak_ptr<FileReferenceRecord> weak = record;
    RequestRegistry* registry = &loader->registry();
    loader->requestPermission(m_core, context, record->url, [this, weak, id, registry](bool allowed) {
        RecordHolder r = weak.lock();
        auto* request = dynamic_cast<FileDownloadRequest*>(registry->findById(id));
        if (!r || r->transferId != id || !request || !r->m_owner)
            return;
        if (!allowed) {
            request->forgetTransfer();
            request->setReleased();
            r->downloadFinished = true;
            r->letGo(FileReferenceRecord::kDownloadHold);
            raise(*r, "onSecurityError", {}, "securitySandboxError");
            return;
        }
        if (!request->open()) {
            request->forgetTransfer();
            request->setReleased();
            if (!r->downloadFinished) {
                r->downloadFinished = true;
                r->letGo(FileReferenceRecord::kDownloadHold);
                raise(*r, "onIOError");
            }
        }
    });
}

// ---- upload ---------------------------------------------------------------------------

void FileReferences::upload(NativeCall& call, const RecordHolder& record, ScriptObject* self)
{
    if (!record->selected || call.argc < 1)
        return;
    call.result.setBoolean(false);
    const std::string text = textOf(call, call.args[0]);
    SecurityContext* caller = m_engine.currentContext();
    auto* loader = dynamic_cast<SandboxLoader*>(m_core.urlQueue().loader());
    const std::string resolved = loader && !text.empty() ? loader->resolveUrl(text, caller ? caller->url : "") : "";
    record->context = m_core.security().lastingContext(self->securityContext());
    if (resolved.empty() || Url::fromText(resolved.c_str()).kind() != UrlKind::Network) {
        raise(*record, "onIOError");
        return;
    }
    const bool remote = !caller || caller->sandboxType() == PendingRequest::kRemote;
    if (isBlockedScheme(text.c_str(), remote)) {
        raise(*record, "onSecurityError", {}, "securitySandboxError");
        return;
    }
    SecurityContext* context = record->context;
    if (!context)
        return;
    record->url = resolved;
    record->cancelled = false;
    call.result.setBoolean(true);
    record->hold(FileReferenceRecord::kUploadHold);
    const uint32_t id = ++g_transferCounter;
    record->transferId = id;
    // The sandbox first: a movie that may only read local files sends nothing anywhere.
    if (!m_core.security().mayRequestUrl(resolved.c_str(), context, -1)) {
        record->letGo(FileReferenceRecord::kUploadHold);
        raise(*record, "onSecurityError", {}, "securitySandboxError");
        return;
    }
    std::weak_ptr<FileReferenceRecord> weak = record;
    loader->requestPermission(m_core, context, resolved, [this, weak, id](bool allowed) {
        RecordHolder r = weak.lock();
        if (!r || r->transferId != id || !r->m_owner)
            return;
        if (r->cancelled) {
            r->letGo(FileReferenceRecord::kUploadHold);
            return;
        }
        if (allowed) {
            startUploadThread(*r);
            return;
        }
        r->letGo(FileReferenceRecord::kUploadHold);
        raise(*r, "onSecurityError", {}, "securitySandboxError");
    });
}

bool FileReferences::startUploadThread(FileReferenceRecord& record)
{
    if (record.upload)
        return false;
    const Url url = Url::fromText(record.url.c_str());
    UploadTarget target;
    target.host = url.host().text() ? url.host().text() : "";
    target.secure = startsWithHttps(record.url);
    target.port = url.port() == 0 ? 80 : url.port();
    // A secure URL without a port of its own goes to the secure port.
    if (target.secure && !namesPort(record.url))
        target.port = 443;
    target.path = url.path().text() && *url.path().text() ? url.path().text() : "/";
    record.bytesDone = record.bytesTotal = 0;
    record.upload = FileUpload::start(record.path, record.name, target);
    return true;
}

void FileReferences::pollUpload(FileReferenceRecord& record)
{
    if (!record.upload)
        return;
    FileUpload& upload = *record.upload;
    if (upload.takeOpened())
        raise(record, "onOpen");
    if (record.upload.get() == &upload && upload.takeProgressed())
        raise(record, "onProgress", {double(upload.bytesDone()), double(upload.bytesTotal())});
    if (record.upload.get() != &upload || !upload.takeDone())
        return;
    // The transfer thread stores the status before it says it is done, so the status is read
    // only after the done flag: read earlier, a status stored in between would be missed and a
    // server's refusal reported as an input/output error.
    const int32_t status = upload.httpStatus();
    std::unique_ptr<FileUpload> ended = std::move(record.upload);
    if (!record.holds(FileReferenceRecord::kUploadHold))
        return;
    // The transfer lets the object go before its last event: a listener may start the next
    // transfer, which holds the object anew. The object stays for the event.
    ScriptObject* object = record.object;
    if (object)
        object->addRef();
    record.letGo(FileReferenceRecord::kUploadHold);
    if (!ended->failed())
        raise(record, "onComplete");
    else if (status >= 1)
        raise(record, "onHTTPError", {double(status)});
    else
        raise(record, "onIOError");
    if (object)
        object->release();
}

// ---- cancel ---------------------------------------------------------------------------

void FileReferences::cancel(FileReferenceRecord& record)
{
    record.cancelled = true;
    // A running upload is told as failed at the next tick.
    if (record.upload)
        record.upload->stop(5000);
    record.cancelDownload();
}

// ---- The tick -------------------------------------------------------------------------

void FileReferences::pollTransfers()
{
    pollDialog();
    // Events may make and drop records: the list is walked as it was.
    std::vector<RecordHolder> records = m_records;
    for (const RecordHolder& record : records) {
        if (!record->object) {
            record->endTransfers();
            m_records.erase(std::remove(m_records.begin(), m_records.end(), record), m_records.end());
            continue;
        }
        pollUpload(*record);
        if (record->progressPending && record->object)
            record->flushProgress();
    }
}

void FileReferences::pollDialog()
{
    if (!m_job)
        return;
    DialogJob& job = *m_job;
    switch (job.state) {
    case DialogJob::Ended:
        if (job.kind == DialogJob::Save) {
            std::string chosen;
            String8 taken;
            m_core.host().takeSelectedPath(taken);
            chosen = taken.text() ? taken.text() : "";
            if (chosen.empty() || !job.record) {
                job.state = DialogJob::SaveCancelled;
            } else {
                job.savePath = chosen;
                job.record->setFile(chosen);
                job.state = DialogJob::SavePathChosen;
            }
        } else if (job.kind == DialogJob::Browse) {
            if (!job.paths.empty() && job.record) {
                job.record->setFile(job.paths.front());
                job.record->selected = true;
                job.state = DialogJob::Chosen;
            } else {
                job.state = DialogJob::Cancelled;
            }
        } else {
            job.state = job.paths.empty() ? DialogJob::Cancelled : DialogJob::Chosen;
        }
        return;
    case DialogJob::Chosen:
    case DialogJob::Cancelled:
    case DialogJob::SavePathChosen:
    case DialogJob::SaveCancelled: {
        // The job is over before its events: a listener may start the next dialog.
        std::unique_ptr<DialogJob> ended = std::move(m_job);
        finishDialog(*ended);
        return;
    }
    default:
        return;
    }
}

void FileReferences::finishDialog(DialogJob& job)
{
    const bool chosen = job.state == DialogJob::Chosen || job.state == DialogJob::SavePathChosen;
    if (job.kind == DialogJob::ListBrowse) {
        ScriptObject* list = job.list;
        if (chosen)
            makeListEntries(job);
        broadcast(list, job.context, chosen ? "onSelect" : "onCancel", {}, nullptr);
        list->release();
        return;
    }
    RecordHolder record = job.record;
    if (!record)
        return;
    record->letGo(FileReferenceRecord::kDialogHold);
    // A listener may drop the object: it stays for the events.
    ScriptObject* object = record->object;
    if (object)
        object->addRef();
    raise(*record, chosen ? "onSelect" : "onCancel");
    if (job.state == DialogJob::SavePathChosen && record->object)
        startDownload(record);
    if (object)
        object->release();
}

void FileReferences::makeListEntries(DialogJob& job)
{
    ScriptObject* list = job.list;
    m_engine.withContext(job.context, [&](ScriptObject*) {
        Interpreter& in = m_engine.interpreter();
        ScriptObject* global = m_engine.getGlobal(false);
        ScriptObject* classObject = nullptr;
        if (global) {
            ScriptObject* at = global;
            for (const char* step : {"vexil", "net", "FileReference"}) {
                at = at ? m_engine.toObject(in.getMember(at, in.intern(step))) : nullptr;
            }
            classObject = at;
        }
        ScriptObject* files = m_engine.toObject(in.getMember(list, in.intern("fileList")));
        if (!classObject || !files)
            return;
        const ScriptValue prototype = in.getMember(classObject, in.intern("prototype"), 0);
        for (const std::string& path : job.paths) {
            ScriptObject* entry = m_engine.newObject(0);
            if (!entry)
                return;
            const ScriptValue entryValue = ScriptValue::fromPointer(entry, kTypeObject);
            // An instance of the class, made by its own constructor (listeners, properties, record).
            entry->setSlot(in.intern("constructor"), ScriptValue::fromPointer(classObject, kTypeObject),
                           kDontEnum | kDontDelete | kForceStore);
            entry->setSlot(in.intern("__proto__"), prototype, kDontEnum | kDontDelete | kForceStore);
            in.call(classObject, entry, nullptr, 0);
            RecordHolder record = recordOf(entry);
            if (!record)
                record = addRecord(entry);
            if (!record)
                continue;
            record->setFile(path);
            record->selected = true;
            files->push(entryValue, 0);
        }
    });
}

// ---- Events ---------------------------------------------------------------------------

void FileReferences::raise(FileReferenceRecord& record, const char* event, const std::vector<double>& numbers,
                           const char* text)
{
    ScriptObject* object = record.object;
    if (!object)
        return;
    broadcast(object, record.context ? record.context : object->securityContext(), event, numbers, text);
}

void FileReferences::broadcast(ScriptObject* object, SecurityContext* context, const char* event,
                               const std::vector<double>& numbers, const char* text)
{
    if (!object || m_core.unloading())
        return;
    object->addRef();
    const int32_t version = context && context->version > 0 ? context->version : 8;
    HeldValues all(m_engine);
    ScriptValue name;
    name.setStringVersioned(&m_engine, event, version);
    all.push(name);
    all.push(ScriptValue::fromPointer(object, kTypeObject));
    for (double n : numbers)
        all.push(ScriptValue::fromDouble(n, &m_engine));
    if (text) {
        ScriptValue t;
        t.setStringVersioned(&m_engine, text, version);
        all.push(t);
    }
    auto run = [&](ScriptObject*) {
        m_engine.interpreter().callMethod(object, "broadcastMessage", all.data(), uint32_t(all.size()));
    };
    if (context)
        m_engine.withContext(context, run);
    else
        run(nullptr);
    object->release();
    m_core.runQueues();
}

}  // namespace vx
