/*
 * Stores the player's settings in persistent shared objects, one global and one for each domain,
 * and answers questions about storage, devices, cross-domain access and local trust from them. A
 * question the stored values cannot settle becomes a request in one queue. serviceRequests, called
 * once a tick, closes a finished dialog, drops requests that need no asking any more and shows the
 * front one in a reserved level. The dialog replies through answer, which hands the value to
 * answerRequest to store it and tell whoever asked. A request moves from waiting to shown to
 * answered, or back to waiting when another dialog pushes in front.
 */
#include "stream/settings/SettingsManager.h"

#include "movie/player/CorePlayer.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/KeyInput.h"
#include "movie/player/LevelNumbers.h"
#include "movie/player/MouseInput.h"
#include "movie/player/MoviePlayer.h"
#include "net/PlayerGlobals.h"
#include "net/Url.h"
#include "resources/settingsMovie.h"
#include "runtime/CString.h"
#include "net/Sandbox.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/NetConnection.h"
#include "stream/settings/SystemSettings.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// The store's global defaults, in order.
enum class Default { Int, Bool, Text, Object };
struct GlobalDefault {
    const char* name;
    Default kind;
    // Read for Int and Bool entries only, where a Bool is true for a nonzero number. Text entries
    // start as an empty string and Object entries as a new object, so their 0 has no effect.
    int32_t value;
};
// initGlobalDefaults writes these only where the global object has no value yet, so a changed
// default does not reach a player that has already stored the old one.
constexpr GlobalDefault kGlobalDefaults[] = {
    {"gain", Default::Int, 50},
    {"echosuppression", Default::Bool, 0},
    {"defaultmicrophone", Default::Text, 0},
    {"defaultcamera", Default::Text, 0},
    {"defaultklimit", Default::Int, 100},
    {"defaultalways", Default::Bool, 0},
    {"windowlessDisable", Default::Bool, 0},
    {"crossdomainAllow", Default::Bool, 0},
    {"crossdomainAlways", Default::Bool, 0},
    {"allowThirdPartyLSOAccess", Default::Bool, 1},
    {"trustedPaths", Default::Object, 0},
};

// Storage limits the dialog offers, in KB.
constexpr int32_t kLimitSteps[] = {10, 100, 1000, 10000};

// Rounds up, so a single byte counts as 1 KB: 0 gives 0, 1024 gives 1 and 1025 gives 2. A request
// rounded down could be granted a limit just below what it needs.
int64_t kilobytes(int64_t bytes) { return (bytes + 1023) / 1024; }

// What the domain of a context keeps on the disk.
int64_t storedBytes(const SecurityContext* context)
{
    return int64_t(SharedObject::domainUsage(context, std::string()));
}

}  // namespace

SettingsManager::SettingsManager(CorePlayer& core, StageScriptHost& engine, SharedObjectManager& objects,
                                 PlayerGlobals* globals)
    : m_core(core), m_engine(engine), m_objects(objects), m_globals(globals)
{
}

SettingsManager::~SettingsManager() = default;

// Without player globals the URL comes from a default-made AdminConfig, so callers get the
// built-in value and need no null check.
std::string SettingsManager::settingsUrl() const
{
    return m_globals ? m_globals->config().settingsUrl : AdminConfig().settingsUrl;
}

// The context that owns the settings objects. The fallback is made once and kept in members
// because storeObject puts the returned pointer into the shared objects, which use it long after
// this call.
const SecurityContext* SettingsManager::builtinContext()
{
    if (SecurityContext* c = m_core.security().builtinContext())
        return c;
    // Without a sandbox the settings site still has a trusted context of its own.
    if (!m_fallbackContext) {
        m_fallbackDomain = std::make_unique<SecurityDomain>();
        m_fallbackDomain->sandboxType = kSandboxRemote;
        m_fallbackDomain->trusted = true;
        m_fallbackDomain->local = false;
        m_fallbackDomain->url = settingsUrl();
        m_fallbackContext = std::make_unique<SecurityContext>();
        m_fallbackContext->url = settingsUrl();
        m_fallbackContext->version = 7;
        // Both domain pointers refer to the one fallback domain, which the manager owns, so it has
        // to live as long as the context.
        m_fallbackContext->exactDomain = m_fallbackContext->domain = m_fallbackDomain.get();
    }
    return m_fallbackContext.get();
}

// The key of a context's settings in m_store and on disk. A null context gives the empty string,
// which is also the key of the global object.
std::string SettingsManager::domainOf(const SecurityContext* context)
{
    return context ? SharedObject::storageDomain(context, context->url, false) : std::string();
}

// ---- The store ------------------------------------------------------------------------

SharedObject* SettingsManager::storeObject(const std::string& domain)
{
    // The map is keyed by the domain as given, before colons are replaced. A failed lookup is kept
    // as null too, so a domain whose path did not resolve is not tried again until reset empties
    // the map.
    auto it = m_store.find(domain);
    if (it != m_store.end())
        return it->second;
    const SecurityContext* builtin = builtinContext();
    // Only a host given as an address in brackets holds colons, which no object name may:
    // they become dashes, which such an address never holds, so no other domain meets its
    // object. The settings dialog names the object the same way.
    std::string folder = domain;
    // For example, the domain "[::1]" is stored under "[--1]/settings", while the empty domain
    // becomes plain "settings".
    std::replace(folder.begin(), folder.end(), ':', '-');
    const std::string name = folder.empty() ? "settings" : folder + "/settings";
    ObjectPaths paths;
    SharedObject* object = nullptr;
    if (SharedObject::resolvePath(builtin, std::string(), name, std::string(kStorePath), true, false, paths)) {
        // The object may already be known to the manager of shared objects, for instance after
        // reset cleared m_store. Using that one keeps two objects from writing the same file.
        object = m_objects.find(paths.key, std::string(), false, false);
        if (!object) {
            if (ScriptObject* script = m_engine.newObject(4)) {
                object = m_objects.create(script);
                object->key = paths.key;
                object->name = name;
                object->paths = paths;
                object->tag3Path = paths.tag3Path;
                object->movieUrl = builtin->url;
                object->context = builtin;
                object->m_flags = SharedObject::kPersistent | SharedObject::kLocal;
                // The empty data object has to be there before the file is read, so that a first
                // run with no file still has something to put settings in.
                object->newData();
                object->readFile();
            }
        }
    }
    m_store[domain] = object;
    return object;
}

// A null context reads the global object. A missing object, missing data and a missing slot all
// come back as undefined; no default is filled in here, which is why getGlobalSetting and
// getDomainSetting make the defaults first.
ScriptValue SettingsManager::getSetting(const SecurityContext* context, const char* name)
{
    SharedObject* object = storeObject(context ? domainOf(context) : std::string());
    ScriptObject* data = object ? object->data() : nullptr;
    if (!data)
        return ScriptValue::undefined();
    PropertySlot* slot = data->findSlotExact(m_engine.nameTable()->internName(name, 8));
    return slot ? slot->value : ScriptValue::undefined();
}

// With override false the value is a default: it is written only when the slot is missing, null or
// undefined, so an earlier choice of the user stays. Each real change is written to the file at
// once. A null context, or one whose domain is empty, means the global object.
void SettingsManager::setSetting(const SecurityContext* context, const char* name, ScriptValue value, bool override)
{
    const std::string domain = context ? domainOf(context) : std::string();
    SharedObject* object = storeObject(domain);
    ScriptObject* data = object ? object->data() : nullptr;
    if (!data)
        return;
    const ScriptValue atom = m_engine.nameTable()->internName(name, 8);
    PropertySlot* slot = data->findSlotExact(atom);
    if (override || !slot || slot->value.isNullOrUndefined()) {
        data->setSlot(atom, value, 0);
        object->writeFile(false, 0);
    }
    // The global object has no entry in its own list of domains, so its work ends here. This also
    // stops the lookups below from being done for each global write.
    if (domain.empty())
        return;
    // The global object lists the domains seen.
    SharedObject* global = storeObject(std::string());
    ScriptObject* globalData = global ? global->data() : nullptr;
    if (!globalData)
        return;
    const ScriptValue domainsAtom = m_engine.nameTable()->internName("domains", 8);
    PropertySlot* domains = globalData->findSlotExact(domainsAtom);
    if (!domains || !domains->value.isObject()) {
        ScriptObject* list = m_engine.newObject(4);
        if (!list)
            return;
        NativeRegistry::makeInstanceOf(&m_engine, &m_engine, list, "Object", false);
        domains = globalData->setSlot(domainsAtom, ScriptValue::fromPointer(list, kTypeObject), 0);
        if (!domains)
            return;
    }
    ScriptObject* list = domains->value.object();
    const ScriptValue domainAtom = m_engine.nameTable()->internName(domain.c_str(), 8);
    // The list is a set: the domain is the property's name and the value is just true. The global
    // file is written only when a domain is new, not on each setting of a known one.
    if (!list->findSlotExact(domainAtom)) {
        list->setSlot(domainAtom, ScriptValue::boolean(true), 0);
        global->writeFile(false, 0);
    }
}

// Writes the global object and then the domain's without looking for changes, so values put
// straight into their data, not through setSetting, reach the disk as well. serviceRequests calls
// it when a dialog closes.
void SettingsManager::commit(const SecurityContext* context)
{
    if (SharedObject* global = storeObject(std::string()))
        global->writeFile(false, 0);
    if (context)
        if (SharedObject* object = storeObject(domainOf(context)))
            object->writeFile(false, 0);
}

void SettingsManager::setGlobalSetting(const char* name, ScriptValue value) { setSetting(nullptr, name, value, true); }

ScriptValue SettingsManager::getGlobalSetting(const char* name)
{
    initGlobalDefaults();
    return getSetting(nullptr, name);
}

// Doubles are cut toward zero, so 3.9 gives 3. NaN, infinities and magnitudes of 2147483647 or
// more give 0, because casting such a double to int32_t can be undefined. Strings, objects and
// undefined give 0 as well.
int32_t SettingsManager::toInt(ScriptValue value)
{
    value = value.content();
    if (value.type() == kTypeInteger)
        return value.integerValue();
    if (value.type() == kTypeDouble) {
        const double x = value.numberValue();
        return std::isfinite(x) && std::fabs(x) < 2147483647.0 ? static_cast<int32_t>(x) : 0;
    }
    if (value.isBoolean())
        return value.booleanValue() ? 1 : 0;
    return 0;
}

int32_t SettingsManager::getGlobalInt(const char* name) { return toInt(getGlobalSetting(name)); }

// Numbers count as true when nonzero after toInt, so 0.5 is false. A missing setting is false.
bool SettingsManager::getGlobalBool(const char* name)
{
    ScriptValue v = getGlobalSetting(name).content();
    return v.isBoolean() ? v.booleanValue() : toInt(v) != 0;
}

// Runs once per manager. It must come before the first read of a global setting, and
// getGlobalSetting sees to that; the stored values win over the table because override is false.
void SettingsManager::initGlobalDefaults()
{
    if (m_defaultsMade)
        return;
    m_defaultsMade = true;
    for (const GlobalDefault& d : kGlobalDefaults) {
        ScriptValue v;
        switch (d.kind) {
        case Default::Int:
            v = ScriptValue::smallInteger(d.value);
            break;
        case Default::Bool:
            v = ScriptValue::boolean(d.value != 0);
            break;
        case Default::Text:
            v.setStringVersioned(&m_engine, "", 8);
            break;
        case Default::Object:
            if (ScriptObject* o = m_engine.newObject(4)) {
                NativeRegistry::makeInstanceOf(&m_engine, &m_engine, o, "Object", false);
                v = ScriptValue::fromPointer(o, kTypeObject);
            }
            break;
        }
        setSetting(nullptr, d.name, v, false);
    }
}

// Gives a domain its three settings from the global defaults of the moment. Once written they are
// the domain's own: changing "defaultklimit" later affects only domains that have no "klimit" yet.
// If a global value has the wrong type, false or 100 KB is used instead.
void SettingsManager::ensureDomainDefaults(const SecurityContext* context)
{
    initGlobalDefaults();
    if (!context)
        return;
    setSetting(context, "allow", ScriptValue::boolean(false), false);
    ScriptValue always = getSetting(nullptr, "defaultalways");
    setSetting(context, "always", always.isBoolean() ? always : ScriptValue::boolean(false), false);
    ScriptValue klimit = getSetting(nullptr, "defaultklimit");
    setSetting(context, "klimit", klimit.isNumber() ? klimit : ScriptValue::smallInteger(100), false);
}

ScriptValue SettingsManager::getDomainSetting(const SecurityContext* context, const char* name)
{
    ensureDomainDefaults(context);
    return getSetting(context, name);
}

// ---- Answers --------------------------------------------------------------------------

int64_t SettingsManager::adminStorageCap() const
{
    // Bytes, where -2 stands for no cap. Settings 2 to 5 are 10, 100, 1000 and 10000 KB, so 3
    // gives 100 * 1024 = 102400; 0, unknown values and missing globals give no cap.
    switch (m_globals ? m_globals->config().localStorageLimit : 0) {
    case 1: return 0;
    case 2: return 10240;
    case 3: return 102400;
    case 4: return 1024000;
    case 5: return 10240000;
    default: return -2;
    }
}

// The bytes a context may store: its "klimit" held under the administrator's cap, with -2 for no
// limit. A trusted context skips "klimit", and a cap of 0 gives it -2.
int64_t SettingsManager::storageLimit(const SecurityContext* context)
{
    const int64_t cap = adminStorageCap();
    if (context && context->isTrusted())
        return cap != 0 ? cap : -2;
    int64_t value = toInt(getDomainSetting(context, "klimit"));
    // The setting is in KB. Values of zero and below, among them the special -1 and -2, must stay
    // as they are. The product is 64 bits wide, so even the largest int32_t setting does not
    // overflow.
    if (value > 0)
        value *= 1024;
    // With "klimit" 100 and a cap of 10240 bytes, 102400 is not below the cap, so 10240 is
    // returned. An unlimited -2 fails the lower test and gets the cap too, as it would otherwise
    // pass for a small number.
    if (cap == -2 || (value >= -1 && value < cap))
        return value;
    return cap;
}

void SettingsManager::requestStorage(const SecurityContext* context, int64_t neededBytes, int32_t objectId)
{
    const int64_t limit = storageLimit(context);
    const int64_t cap = adminStorageCap();
    // No dialog when the room is there already, or when the administrator's cap is below the need,
    // since nothing the user answers could raise it. The object then gets its report at once.
    if (limit == -2 || limit >= neededBytes || (cap != -2 && cap < neededBytes)) {
        if (SharedObject* object = objectId != -1 ? m_objects.byId(objectId) : nullptr)
            object->reportFlush(neededBytes);
        return;
    }
    Request r;
    // The request carries the object's id and not a pointer, because the object may be gone by the
    // time the user answers. The id is looked up again then, and a missing object is skipped.
    r.kind = kStorage;
    r.context = context;
    r.objectId = objectId;
    r.neededBytes = neededBytes;
    queueRequest(std::move(r));
}

// Reads the trusted paths and the standing cross-domain answer once, at the first question. Later
// changes to those settings do not alter what isTrustedPath and localAccessAnswer return.
void SettingsManager::loadTrustSettings()
{
    if (m_trustLoaded)
        return;
    m_trustLoaded = true;
    ScriptValue paths = getGlobalSetting("trustedPaths").content();
    if (paths.isObject()) {
        // The paths are the names of the properties, not their values. Each goes through the same
        // conversion as the path asked about in isTrustedPath, so that the two can be compared as
        // text; one that does not convert is left out.
        SlotIterator slots(paths.object(), false);
        while (PropertySlot* slot = slots.next()) {
            if (slot->attributes() & kDontEnum)
                continue;
            char* text = slot->nameAtom().toUtf8Copy();
            std::string canonical;
            if (text && localPathFromUrl(text, canonical))
                m_trustedPaths.push_back(canonical);
            textFree(text);
        }
    }
    // 3 stands for allowed and 2 for denied. Without a standing answer the member keeps its
    // initial value.
    if (getGlobalBool("crossdomainAlways"))
        m_crossDomainAnswer = getGlobalBool("crossdomainAllow") ? 3 : 2;
}

// Gives 3 for a trusted path and 0 for any other, including one that is not a local path.
int32_t SettingsManager::isTrustedPath(const std::string& path)
{
    loadTrustSettings();
    std::string canonical;
    if (!localPathFromUrl(path.c_str(), canonical))
        return 0;
    for (const std::string& trusted : m_trustedPaths) {
        if (canonical == trusted)
            return 3;
        // A trusted folder covers what lies below it, but the match has to end at a slash:
        // "/home/a" covers "/home/a/b" and not "/home/ab".
        if (canonical.size() > trusted.size() && canonical.compare(0, trusted.size(), trusted) == 0 &&
            (canonical[trusted.size()] == '/' || trusted.back() == '/'))
            return 3;
    }
    return 0;
}

int32_t SettingsManager::localAccessAnswer()
{
    loadTrustSettings();
    return m_crossDomainAnswer;
}

// The answer reaches resolve, not the return value. With a standing answer resolve runs before
// this call returns; otherwise it runs when the dialog is answered, so callers must be ready for
// both.
void SettingsManager::askCrossDomain(const SecurityContext* context, const std::string& accessorDomain,
                                     const std::string& providerDomain, std::function<void(bool)> resolve)
{
    if (getGlobalBool("crossdomainAlways")) {
        if (resolve)
            resolve(getGlobalBool("crossdomainAllow"));
        return;
    }
    Request r;
    r.kind = kCrossDomain;
    r.context = context;
    r.accessorDomain = accessorDomain;
    r.providerDomain = providerDomain;
    r.resolve = std::move(resolve);
    queueRequest(std::move(r));
}

// ---- Requests -------------------------------------------------------------------------

bool SettingsManager::queueRequest(Request request)
{
    // Puts the request in line and tells whether it was taken. A refused request is dropped, so
    // the caller must not wait for it.
    const int32_t kind = request.kind;
    const Request* first = m_requests.empty() ? nullptr : &m_requests.front();
    // A second panel or product dialog is refused while one is in front. A product download may
    // still go in front of a panel, but a panel may not go in front of a product download.
    if ((kind == kPanel || kind == kProduct) && first && (first->kind == kind || first->kind == kProduct))
        return false;
    // One privacy question per domain is enough, since its answer is stored for the whole domain.
    // Two contexts of the same domain therefore share it.
    if (kind == kPrivacy)
        for (const Request& r : m_requests)
            if (r.kind == kPrivacy && domainOf(r.context) == domainOf(request.context))
                return false;
    // Questions raised by movies wait their turn at the back. Panels and product downloads go to
    // the front, and a dialog already on screen is marked so that serviceRequests takes it down
    // and shows it again later.
    if (kind == kStorage || kind == kPrivacy || kind == kCrossDomain) {
        m_requests.push_back(std::move(request));
    } else {
        if (!m_requests.empty() && m_requests.front().state == kShown)
            m_requests.front().state = kPushedBack;
        m_requests.push_front(std::move(request));
    }
    return true;
}

// Centres the dialog in the visible area; a negative offset means the area is too small for it.
// The offsets are not set when the area is empty, so they may be used only after a true result.
bool SettingsManager::fits(int32_t& offsetX, int32_t& offsetY)
{
    Rect visible;
    m_core.host().getVisibleRect(visible);
    if (visible.isEmpty())
        return false;
    offsetX = (visible.xmax - visible.xmin - kDialogWidth) / 2;
    offsetY = (visible.ymax - visible.ymin - kDialogHeight) / 2;
    return offsetX >= 0 && offsetY >= 0;
}

bool SettingsManager::canShowSettings()
{
    int32_t x, y;
    return fits(x, y) && (m_requests.empty() || m_requests.front().kind != kProduct);
}

void SettingsManager::closeDialog()
{
    if (m_dialog) {
        m_core.unloadLevel(kReservedLevel);
        m_dialog = nullptr;
    }
}

// The steps run in order: close, prune, then show. A dialog pushed back by a panel is thus closed
// in the same tick in which the panel opens, and the reserved level holds one dialog at a time.
void SettingsManager::serviceRequests()
{
    // Closing: one answered or pushed-back request per tick.
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        // The whole queue is searched because a pushed-back request sits behind the one that
        // displaced it.
        if (it->state != kAnswered && it->state != kPushedBack)
            continue;
        closeDialog();
        // Needs the request's context, so it comes before the erase, which ends the use of the
        // iterator; the break below leaves the loop for the same reason.
        commit(it->context);
        if (it->state == kAnswered)
            m_requests.erase(it);
        else
            it->state = kWaiting;
        // The last dialog gone: the movie's keyboard focus comes back.
        if (m_requests.empty()) {
            m_core.keyInput().restoreSavedFocus();
            m_core.mouseInput().updateCursor();
        }
        break;
    }
    // Pruning: storage requests that the limit now covers are answered, once they left the
    // queue (the answers run the movies' status handlers, which may ask again).
    if (!m_requests.empty() && m_requests.front().state == kWaiting) {
        // Pruning happens only while the front request waits, so the dialog on screen does not
        // lose its request. An earlier answer can settle later ones: raising a domain's limit to
        // 1000 KB also covers its waiting request for 200 KB.
        std::vector<Request> covered;
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            if (it->kind == kPrivacy && privacyAnswered(it->context)) {
                it = m_requests.erase(it);
                continue;
            }
            if (it->kind == kStorage) {
                const int64_t limit = storageLimit(it->context);
                if (limit >= it->neededBytes || limit == -1 || limit == -2) {
                    covered.push_back(std::move(*it));
                    it = m_requests.erase(it);
                    continue;
                }
            }
            ++it;
        }
        for (const Request& r : covered)
            if (SharedObject* object = r.objectId != -1 ? m_objects.byId(r.objectId) : nullptr)
                object->reportFlush(r.neededBytes);
    }
    if (m_requests.empty() || m_requests.front().state != kWaiting)
        return;
    Request& first = m_requests.front();
    int32_t x, y;
    if (!fits(x, y)) {
        // With no room for a dialog the request gets an empty answer, which denies devices and
        // cross-domain access and leaves the storage limit as it was. The state is set whatever
        // the result, so that the next tick removes the request.
        answerRequest(first, ScriptValue::undefined(), false);
        first.state = kAnswered;
        return;
    }
    // The dialog takes the keys while it is up.
    if (m_requests.size() == 1)
        m_core.keyInput().saveAndClearFocus();
    showRequest(first);
    m_core.mouseInput().updateCursor();
    if (m_automaticAnswer && first.kind != kPanel && first.kind != kProduct)
        answerAutomatically();
}

// Fills the input object the dialog reads and loads the dialog with it. The domain's defaults are
// made first, so the dialog finds a value for each of them.
void SettingsManager::showRequest(Request& request)
{
    ensureDomainDefaults(request.context);
    request.state = kShown;
    // The input object of the dialog (a product download makes its own).
    ScriptObject* input = nullptr;
    if (request.kind == kProduct && request.productHelper) {
        ScriptValue made;
        // Event 0 asks the helper for the dialog's input object. Event 1, sent from answerRequest,
        // gives it the answer.
        request.productHelper(0, &made);
        input = made.content().isObject() ? made.content().object() : nullptr;
    }
    if (!input && !(input = m_engine.newObject(8)))
        return;
    const bool ownInput = request.kind != kProduct || !request.productHelper;
    if (ownInput)
        NativeRegistry::makeInstanceOf(&m_engine, &m_engine, input, "Object", false);
    auto set = [&](const char* name, ScriptValue v) { input->setSlot(m_engine.nameTable()->internName(name, 8), v, 0); };
    const std::string domain = domainOf(request.context);
    // The helper decides what its dialog reads, so none of the fields below are added.
    if (!ownInput) {
        loadDialog(input);
        return;
    }
    ScriptValue domainText;
    domainText.setStringVersioned(&m_engine, (request.kind == kCrossDomain ? request.accessorDomain : domain).c_str(), 8);
    set("domain", domainText);
    if (request.kind == kPanel || request.kind == kStorage)
        setStoredKilobytes(input, request.context);
    // Both amounts are given to the dialog in whole KB, rounded up: a request for 150000 bytes
    // shows as 147.
    if (request.kind == kStorage)
        set("krequest", ScriptValue::fromDouble(double(kilobytes(request.neededBytes)), &m_engine));
    if (request.kind == kCrossDomain) {
        set("accessorDomain", domainText);
        ScriptValue provider;
        provider.setStringVersioned(&m_engine, request.providerDomain.c_str(), 8);
        set("providerDomain", provider);
    }
    set("mode", ScriptValue::smallInteger(request.kind));
    if (request.kind == kPrivacy)
        setGlobalSetting("panel", ScriptValue::smallInteger(0));
    else if (request.kind == kStorage)
        setGlobalSetting("panel", ScriptValue::smallInteger(1));

    loadDialog(input);
}

// Used when the dialog opens and again after a lower limit has deleted objects, so that "kcurrent"
// follows what is really stored.
void SettingsManager::setStoredKilobytes(ScriptObject* input, const SecurityContext* context)
{
    const int64_t used = storedBytes(context);
    const ScriptValue kilobytesValue = ScriptValue::fromDouble(double(kilobytes(used)), &m_engine);
    input->setSlot(m_engine.nameTable()->internName("kcurrent", 8), kilobytesValue, 0);
}

// The input object hangs on the dialog's root as "inputState", where answerRequest finds it again
// to refresh the stored amount.
void SettingsManager::loadDialog(ScriptObject* input)
{
    // The dialog movie in its hidden level, with the settings site's URL.
    const std::vector<uint8_t> movie = resourceBytes(resources::settingsMovie);
    m_dialog = m_core.loadReservedLevelBytes(
        kReservedLevel, movie.data(), movie.size(), settingsUrl(), [&](MoviePlayer* dialog) {
            // What the dialog reads and writes is there before its first frame runs.
            m_dialog = dialog;
            if (ScriptObject* root = m_engine.clipObjectFor(dialog)) {
                root->addNativeAccessorByName("AlertResponse", SystemSettings::dispatchNative,
                                              SystemSettings::kAlertGet, SystemSettings::kAlertSet, kDontEnum);
                root->setSlot(m_engine.nameTable()->internName("inputState", 8),
                              ScriptValue::fromPointer(input, kTypeObject), kDontEnum);
            }
        });
}

// Takes a reply for the request on screen; one that comes when nothing is shown is ignored. The
// dialog is not unloaded here: the request is only marked, and serviceRequests closes it on the
// next tick.
void SettingsManager::answer(ScriptValue value)
{
    if (m_requests.empty() || m_requests.front().state != kShown)
        return;
    ScriptValue v = value.content();
    if (v.isString()) {
        char* text = v.toUtf8Copy();
        // "layout" is no answer but the dialog's wish to be placed, so the request stays open.
        const bool layout = text && std::string(text) == "layout";
        textFree(text);
        if (layout) {
            placeDialog();
            return;
        }
    }
    Request& request = m_requests.front();
    // False means the dialog reported a change and stays up, as the settings panel does after each
    // setting.
    if (answerRequest(request, value, true))
        request.state = kAnswered;
}

void SettingsManager::placeDialog()
{
    int32_t x, y;
    DisplayObject* object = m_dialog ? m_dialog->object() : nullptr;
    if (object && fits(x, y)) {
        object->matrix = dialogMatrix(x, y);
        object->updateScaleCache(false);
        object->markDirty();
    }
}

void SettingsManager::repositionPanel()
{
    if (!m_requests.empty() && m_requests.front().state == kShown)
        placeDialog();
}

// The matrix that puts the dialog at the given offset in the visible area at its own size,
// whatever the stage's scale. Without a usable stage mapping it falls back to a plain move, at 20
// twips to the pixel.
Matrix SettingsManager::dialogMatrix(int32_t offsetX, int32_t offsetY)
{
    Rect visible;
    m_core.host().getVisibleRect(visible);
    const double screenX = double(visible.xmin) + offsetX, screenY = double(visible.ymin) + offsetY;
    Matrix plain;
    plain.tx = int32_t(screenX * 20);
    plain.ty = int32_t(screenY * 20);
    // The stage maps twips to raster units (view pixels times the supersampling factor);
    // the dialog's clip undoes that mapping so that one dialog pixel is one view pixel.
    Matrix stage;
    int32_t factor = 1;
    if (!m_core.mouseInput().stageToDevice(stage, factor) || factor < 1)
        return plain;
    const double a = stage.getA(), b = stage.getB(), c = stage.getC(), d = stage.getD();
    const double det = a * d - b * c;
    // Written as a negated comparison so that a NaN determinant is turned away too, before the
    // divisions below.
    if (!(std::fabs(det) > 1e-12))
        return plain;
    // Wanted: stage(m(p)) = p * factor / 20 + screen * factor, in raster units.
    const double k = double(factor) / 20.0;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    double ma = ia * k, mb = ib * k, mc = ic * k, md = id * k;
    const double rx = screenX * factor - stage.tx, ry = screenY * factor - stage.ty;
    double tx = ia * rx + ic * ry, ty = ib * rx + id * ry;
    // An unscaled view keeps exact unit elements and whole twips.
    if (std::fabs(ma - 1) < 1e-3 && std::fabs(md - 1) < 1e-3 && std::fabs(mb) < 1e-3 && std::fabs(mc) < 1e-3) {
        // Rounding in the inverse would otherwise leave values such as 0.9999 and make an unscaled
        // dialog count as a scaled one.
        ma = md = 1;
        mb = mc = 0;
    }
    // A far zoomed-out view could put the corner beyond any twips the stage can hold.
    const auto twips = [](double v) { return int32_t(std::clamp(std::round(v), -1073741824.0, 1073741823.0)); };
    Matrix m;
    m.set(ma, mb, mc, md, twips(tx), twips(ty));
    return m;
}

// Sends the preset answer through answer, so it is stored and reported just as a user's would be.
// It expects the front request to be shown already. Privacy takes the number 1 or 0, the other
// kinds take text.
void SettingsManager::answerAutomatically()
{
    Request& request = m_requests.front();
    const bool yes = *m_automaticAnswer;
    ScriptValue value;
    switch (request.kind) {
    case kPrivacy:
        value = ScriptValue::smallInteger(yes ? 1 : 0);
        break;
    case kCrossDomain:
        value.setStringVersioned(&m_engine, yes ? "allow" : "deny", 8);
        break;
    default:
        value.setStringVersioned(&m_engine, yes ? "allow" : "deny", 8);
        break;
    }
    answer(value);
}

// Carries out an answer and returns true when the request is finished. hasValue false means that
// nobody answered, and counts as a refusal. For the panel the text merely names the setting that
// changed; its new value is read from the store.
bool SettingsManager::answerRequest(Request& request, ScriptValue value, bool hasValue)
{
    std::string text;
    ScriptValue v = value.content();
    if (hasValue && v.isString()) {
        char* t = v.toUtf8Copy();
        text = t ? t : "";
        textFree(t);
    }
    switch (request.kind) {
    case kPanel:
        if (text == "ok")
            return true;
        if (text == "allow") {
            // The panel changed the domain's camera and microphone answer.
            ScriptValue allow = getDomainSetting(request.context, "allow").content();
            setPrivacyState(allow.isBoolean() && allow.booleanValue() ? kAllowed : kDenied);
            return false;
        }
        if (text == "defaultcamera" || text == "defaultmicrophone" || text == "gain" || text == "echosuppression") {
            // The devices apply the new choice and settings; objects made for the default
            // device follow the new choice.
            for (PrivacyListener* listener : std::vector<PrivacyListener*>(m_privacyListeners))
                listener->announceMuted();
            return false;
        }
        if (text == "klimit") {
            // A limit below what the domain stores deletes its objects; the panel is told
            // what the domain keeps now.
            const int64_t limit = storageLimit(request.context);
            // The limit returned here already has the administrator's cap applied. With -2 there
            // is nothing to compare, and without that test any stored amount would exceed it.
            if (limit != -2 && storedBytes(request.context) > limit)
                m_objects.deleteDomainObjects(request.context, std::string());
            ScriptObject* root = m_dialog ? m_engine.clipObjectFor(m_dialog) : nullptr;
            PropertySlot* input = root ? root->findSlotByName("inputState") : nullptr;
            if (input && input->value.isObject())
                setStoredKilobytes(input->value.object(), request.context);
        }
        return false;
    case kStorage: {
        if (text == "allow") {
            // The user gives the domain room for what it asks: the smallest step that holds it.
            const int64_t neededKb = kilobytes(request.neededBytes);
            // Here -2 marks that no step is large enough. 150000 bytes are 147 KB and get the 1000
            // KB step; 20000000 bytes are 19532 KB, beyond the last step, and that number itself
            // becomes the limit.
            int32_t step = -2;
            for (int32_t s : kLimitSteps)
                if (s >= neededKb) {
                    step = s;
                    break;
                }
            ScriptValue klimit = step == -2 ? ScriptValue::fromDouble(double(neededKb), &m_engine)
                                            : ScriptValue::smallInteger(step);
            setSetting(request.context, "klimit", klimit, true);
        }
        // The object is told after a refusal as well as after a grant, and only once the new limit
        // is stored, so that a check made during the report sees it.
        if (SharedObject* object = request.objectId != -1 ? m_objects.byId(request.objectId) : nullptr)
            object->reportFlush(request.neededBytes);
        return true;
    }
    case kPrivacy: {
        // Only the number 1 allows. Text, other numbers and a missing answer deny.
        const bool allowed = hasValue && toInt(v) == 1;
        setSetting(request.context, "allow", ScriptValue::boolean(allowed), true);
        setPrivacyState(allowed ? kAllowed : kDenied);
        return true;
    }
    case kProduct: {
        if (!request.productHelper)
            return true;
        ScriptValue given = value;
        // The helper decides whether its dialog is done: 1 finishes the request, anything else
        // leaves it open. A null value tells it that no answer came.
        return request.productHelper(1, hasValue ? &given : nullptr) == 1;
    }
    case kCrossDomain: {
        bool always = false;
        // "always_deny" sets the flag and leaves "deny", so the refusal is kept for later
        // questions. Text shorter than the prefix simply does not match, and anything but "allow"
        // denies.
        if (text.compare(0, 7, "always_") == 0) {
            always = true;
            text.erase(0, 7);
        }
        const bool allowed = text == "allow";
        if (always) {
            setGlobalSetting("crossdomainAlways", ScriptValue::boolean(true));
            setGlobalSetting("crossdomainAllow", ScriptValue::boolean(allowed));
        }
        if (request.resolve)
            request.resolve(allowed);
        // Cleared so that the callback runs once, even if the request is looked at again before it
        // leaves the queue.
        request.resolve = nullptr;
        return true;
    }
    default:
        return true;
    }
}

// Opens the panel for the bottom movie's domain; -1 keeps the panel chosen last. The choice is
// stored even when the call then returns false because a panel or product dialog is in front.
bool SettingsManager::showSettings(int32_t panel)
{
    if (panel != -1)
        setGlobalSetting("panel", ScriptValue::smallInteger(panel));
    if (!m_requests.empty() && (m_requests.front().kind == kPanel || m_requests.front().kind == kProduct))
        return false;
    Request r;
    r.kind = kPanel;
    r.value = panel;
    // The lasting context: the one the movie's shared objects and its exactSettings use.
    SecurityContext* context = m_core.level0() ? m_core.level0()->securityContext() : nullptr;
    r.context = context ? m_core.security().lastingContext(context) : nullptr;
    return queueRequest(std::move(r));
}

bool SettingsManager::showProductDownload(const SecurityContext* context,
                                          std::function<int32_t(int32_t event, ScriptValue* value)> helper)
{
    Request r;
    r.kind = kProduct;
    r.context = context;
    r.productHelper = std::move(helper);
    return queueRequest(std::move(r));
}

// ---- Camera and microphone ------------------------------------------------------------

bool SettingsManager::checkPrivacy(ScriptObject* object, bool ask)
{
    // True means denied. The tests go from the strongest to the weakest: the administrator's
    // switch, a trusted object, a reachable main movie, this session's answer, the stored lasting
    // answer, and at last the question to the user.
    bool avHardware = false, localFileRead = false, windowless = false;
    if (m_globals)
        m_globals->capabilitySwitches(avHardware, localFileRead, windowless);
    if (avHardware)
        return true;
    const SecurityContext* context = object ? object->securityContext() : nullptr;
    if (context && context->isTrusted())
        return false;
    MoviePlayer* root = m_core.level0();
    SecurityContext* rootContext = root ? root->securityContext() : nullptr;
    if (!rootContext)
        return true;
    if (context) {
        auto* sandbox = dynamic_cast<SecurityManager*>(&m_core.security());
        // The access test may otherwise put a cross-domain question to the user. Prompts are
        // turned off just around it, so asking for a device does not raise a second, different
        // dialog.
        if (sandbox)
            sandbox->setPromptsAllowed(false);
        const bool reach = m_core.security().canAccess(context, rootContext, false);
        if (sandbox)
            sandbox->setPromptsAllowed(true);
        if (!reach)
            return true;
    }
    // The session's answer belongs to the main movie and is used for all objects that pass the
    // tests above. It goes before the stored values, so an answer given without "always" lasts
    // until reset or a new answer.
    if (m_privacyState == kDenied || m_privacyState == kAllowed)
        return m_privacyState != kAllowed;
    // The answer is kept for the movie's lasting context, as its shared objects are.
    const SecurityContext* lasting = m_core.security().lastingContext(rootContext);
    ScriptValue always = getDomainSetting(lasting, "always").content();
    if (always.isBoolean() && always.booleanValue()) {
        ScriptValue allow = getDomainSetting(lasting, "allow").content();
        m_privacyState = allow.isBoolean() && allow.booleanValue() ? kAllowed : kDenied;
        return m_privacyState != kAllowed;
    }
    if (ask) {
        // While the question is open the state is neither allowed nor denied, so further calls end
        // at the denial below, and queueRequest refuses a second question for the same domain.
        m_privacyState = kAsked;
        Request r;
        r.kind = kPrivacy;
        r.context = lasting;
        queueRequest(std::move(r));
    }
    return true;
}

// A privacy question that needs no asking any more: allowed meanwhile, or the domain's
// answer is a lasting denial.
bool SettingsManager::privacyAnswered(const SecurityContext* context)
{
    if (m_privacyState == kAllowed)
        return true;
    MoviePlayer* root = m_core.level0();
    const SecurityContext* lasting = root ? m_core.security().lastingContext(root->securityContext()) : context;
    ScriptValue always = getDomainSetting(lasting, "always").content();
    ScriptValue allow = getDomainSetting(lasting, "allow").content();
    return always.isBoolean() && always.booleanValue() && !(allow.isBoolean() && allow.booleanValue());
}

// Reopens the question after a denial; in any other state it does nothing. The old answer is
// cleared first, and the state becomes asked only if the queue took the request.
bool SettingsManager::askPrivacyAgain()
{
    MoviePlayer* root = m_core.level0();
    if (m_privacyState != kDenied || !root)
        return false;
    m_privacyState = kNotDecided;
    Request r;
    r.kind = kPrivacy;
    r.context = m_core.security().lastingContext(root->securityContext());
    return queueRequest(std::move(r)) && (m_privacyState = kAsked, true);
}

// Works in three passes over a copy of the list, as a status handler may add or remove listeners.
// All of them are set to announcing before the state changes, and each is told only after it, so
// that checkPrivacy gives the new answer during the announcement.
void SettingsManager::setPrivacyState(int32_t state)
{
    const std::vector<PrivacyListener*> listeners = m_privacyListeners;
    for (PrivacyListener* listener : listeners)
        listener->setAnnouncing(true);
    m_privacyState = state;
    for (PrivacyListener* listener : listeners)
        listener->announceMuted();
    for (PrivacyListener* listener : listeners)
        listener->setAnnouncing(false);
}

// A listener is kept once however often it is added, so it hears each change once and a single
// removal is enough.
void SettingsManager::addPrivacyListener(PrivacyListener* listener)
{
    if (std::find(m_privacyListeners.begin(), m_privacyListeners.end(), listener) == m_privacyListeners.end())
        m_privacyListeners.push_back(listener);
}

void SettingsManager::removePrivacyListener(PrivacyListener* listener)
{
    m_privacyListeners.erase(std::remove(m_privacyListeners.begin(), m_privacyListeners.end(), listener),
                             m_privacyListeners.end());
}

// The code is the prefix followed by the state, so "Camera" gives "Camera.Muted" or
// "Camera.Unmuted". Asking is off, so a status event does not open the dialog.
void SettingsManager::sendMutedStatus(ScriptObject* object, const char* prefix)
{
    if (!object || m_core.unloading())
        return;
    const std::string code = std::string(prefix) + (checkPrivacy(object, false) ? ".Muted" : ".Unmuted");
    auto name = [&](const char* text) { return m_engine.nameTable()->internName(text, 8); };
    // The handler is the movie's code and runs under the security context of its own object, not
    // that of whatever caused the event.
    withSecurityScope(m_engine, object->securityContext(), [&] {
        HeldValues keep(m_engine);
        ScriptObject* info = m_engine.newObject(4);
        if (!info)
            return;
        NativeRegistry::makeInstanceOf(&m_engine, &m_engine, info, "Object", false);
        ScriptValue infoValue = ScriptValue::fromPointer(info, kTypeObject);
        // Holds the info object while the strings are made and the handler runs, since until then
        // no script value refers to it.
        keep.push(infoValue);
        ScriptValue codeText, levelText;
        codeText.setStringVersioned(&m_engine, code.c_str(), 8);
        levelText.setStringVersioned(&m_engine, "status", 8);
        info->setSlot(name("code"), codeText, 0);
        info->setSlot(name("level"), levelText, 0);
        m_engine.interpreter().callMethod(object, "onStatus", &infoValue, 1, nullptr);
    });
}

// Returns to a state with no dialog, no session answer and no requests; waiting ones are dropped
// without a reply. Clearing the map makes storeObject look its objects up again, while listeners,
// trusted paths and the settings on disk stay.
void SettingsManager::reset()
{
    closeDialog();
    m_privacyState = kNotDecided;
    m_requests.clear();
    m_store.clear();
}

}  // namespace vx
