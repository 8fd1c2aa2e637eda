#include "text/field/BoundFields.h"

#include "movie/player/CorePlayer.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ScriptRunner.h"
#include "movie/timeline/Timeline.h"
#include "script/VariableAccess.h"
#include "runtime/CString.h"
#include "runtime/HashTable.h"
#include "text/field/EditText.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

TextVariableAccess* g_access = nullptr;

// One field bound to a variable path, in the chain of the fields bound to that path, with
// the variable's value the field was last brought up to date with.
struct BoundField {
    BoundField(EditText* f, std::string p) : field(f), path(std::move(p)) {}
    EditText* field;            // null once the field went while the table was walked
    std::string path;           // the key of its chain
    BoundField* next = nullptr; // the field bound to the same path before it
    bool synced = false;        // `found` and `value` are what the field last took
    bool found = false;
    std::string value;
};

// A player's bound fields: a variable's full path (an owned copy, compared without regard
// to case) to the newest field bound to it, whose links lead to the older ones.
class BoundFieldTable : public StringHashTable {
public:
    BoundFieldTable() : StringHashTable(15, 0, kOwnsKeys) {}
    ~BoundFieldTable() override
    {
        for (BoundField* b : all())
            delete b;
        clear();
    }

    BoundField* head(const std::string& path) const
    {
        uintptr_t value = 0;
        return find(path.c_str(), &value) ? reinterpret_cast<BoundField*>(value) : nullptr;
    }
    // Makes `b` the head of the path's chain (under a new copy of the path); none removes
    // the path.
    void setHead(const std::string& path, BoundField* b)
    {
        if (!b) {
            remove(path.c_str());
            return;
        }
        char* key = strDup(path.c_str());
        if (!key || !insert(key, uintptr_t(b)))
            textFree(key);
    }
    // Takes `b` out of its chain and frees it.
    void unlink(BoundField* b)
    {
        BoundField* first = head(b->path);
        if (first == b) {
            setHead(b->path, b->next);
        } else {
            for (BoundField* p = first; p; p = p->next) {
                if (p->next == b) {
                    p->next = b->next;
                    break;
                }
            }
        }
        delete b;
    }
    // Every record, chain by chain.
    std::vector<BoundField*> all() const
    {
        std::vector<BoundField*> out;
        forEach(
            [](uintptr_t value, void* user) {
                for (auto* b = reinterpret_cast<BoundField*>(value); b; b = b->next)
                    static_cast<std::vector<BoundField*>*>(user)->push_back(b);
            },
            &out);
        return out;
    }
    BoundField* recordOf(const EditText* field) const
    {
        for (BoundField* b = head(field->variablePath()); b; b = b->next)
            if (b->field == field)
                return b;
        for (BoundField* b : all())  // bound under a path it no longer has
            if (b->field == field)
                return b;
        return nullptr;
    }

    bool walking = false;  // records whose field goes meanwhile are unlinked after the walk
};

// Text fields live and die on the UI thread, like their players.
std::unordered_map<const CorePlayer*, std::unique_ptr<BoundFieldTable>>& boundTables()
{
    static std::unordered_map<const CorePlayer*, std::unique_ptr<BoundFieldTable>> tables;
    return tables;
}

BoundFieldTable* tableOf(const CorePlayer* player)
{
    auto& tables = boundTables();
    auto it = tables.find(player);
    return it == tables.end() ? nullptr : it->second.get();
}

void dropEmptyTable(const CorePlayer* player)
{
    BoundFieldTable* table = tableOf(player);
    if (table && !table->walking && table->count() == 0)
        boundTables().erase(player);
}

}  // namespace

void setTextVariableAccess(TextVariableAccess* access)
{
    g_access = access;
}

TextVariableAccess* textVariableAccess()
{
    return g_access;
}

namespace {

// The timeline a field's variable names are seen from: its clip's (a field with a script
// object has a timeline of its own, whose parent is that clip).
Timeline* variableHome(const DisplayObject* field)
{
    if (!field)
        return nullptr;
    if (field->ownsTimeline && field->parent)
        return field->parent->timeline;
    return field->timeline;
}

}  // namespace

bool readFieldVariable(CorePlayer& player, DisplayObject* field, const std::string& name, std::string& out)
{
    if (g_access)
        return g_access->getText(player, field, name, out);
    VariableAccess* access = player.variableAccess();
    return access && access->getVariableText(variableHome(field), name.c_str(), out);
}

void writeFieldVariable(CorePlayer& player, DisplayObject* field, const std::string& name, const std::string& text)
{
    if (g_access) {
        g_access->setText(player, field, name, text);
        return;
    }
    if (VariableAccess* access = player.variableAccess())
        access->setVariableText(variableHome(field), name.c_str(), text.c_str());
}

void callVariableChanged(CorePlayer& player, DisplayObject* field, const std::string& name)
{
    Timeline* home = variableHome(field);
    ScriptRunner* runner = player.scriptRunner();
    if (!home || !runner)
        return;
    const std::string handler = name + "_changed";
    const int32_t frame = home->findFrameLabel(handler.c_str(), 0);
    if (frame >= 0)
        runner->callClipFrame(player, home, frame);
    else
        runner->callClipMethod(player, home, handler.c_str(), nullptr, 0);
}

std::string boundVariablePath(CorePlayer* player, const DisplayObject* field, const std::string& name)
{
    std::string resolved;
    if (VariableAccess* access = player && !g_access ? player->variableAccess() : nullptr;
        access && access->absoluteVariablePath(variableHome(field), name.c_str(), resolved))
        return resolved;
    std::vector<const DisplayObject*> chain;
    const DisplayObject* clip = field ? field->parent : nullptr;
    for (const DisplayObject* o = clip; o && o->parent; o = o->parent)
        chain.push_back(o);
    // The topmost entry is the level's root clip (a child of the stage root).
    std::string path = "_level0";
    if (!chain.empty()) {
        const DisplayObject* level = chain.back();
        path = "_level" + std::to_string(std::max(0, level->depth));
        chain.pop_back();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += "/" + (*it)->name;
    return path + ":" + name;
}

EditText* boundFieldOf(CorePlayer& player, Timeline* base, const std::string& name)
{
    VariableAccess* access = player.variableAccess();
    std::string path;
    if (!access || !access->absoluteVariablePath(base, name.c_str(), path))
        return nullptr;
    const std::vector<EditText*> fields = boundFieldsAt(player, path);
    return fields.empty() ? nullptr : fields.front();
}

std::vector<EditText*> boundFieldsAt(CorePlayer& player, const std::string& path)
{
    std::vector<EditText*> out;
    BoundFieldTable* table = tableOf(&player);
    if (!table)
        return out;
    // Each field's path as it resolves now (one registered before its clip had a script
    // object may be kept under an older form).
    for (BoundField* b : table->all())
        if (b->field && equalsNoCase(boundVariablePath(&player, b->field->displayObject(), b->field->variableName()).c_str(),
                                     path.c_str()))
            out.push_back(b->field);
    return out;
}

void registerBoundField(EditText* field)
{
    if (!field || !field->player())
        return;
    auto& slot = boundTables()[field->player()];
    if (!slot)
        slot = std::make_unique<BoundFieldTable>();
    if (slot->recordOf(field))
        return;
    auto* b = new BoundField(field, field->variablePath());
    b->next = slot->head(b->path);
    slot->setHead(b->path, b);
}

void unregisterBoundField(EditText* field)
{
    if (!field)
        return;
    BoundFieldTable* table = tableOf(field->player());
    BoundField* b = table ? table->recordOf(field) : nullptr;
    if (!b)
        return;
    if (table->walking) {
        b->field = nullptr;
        return;
    }
    table->unlink(b);
    dropEmptyTable(field->player());
}

void updateBoundTextFields(CorePlayer& player)
{
    BoundFieldTable* table = tableOf(&player);
    if (!table || table->walking)
        return;
    // A field is given its variable only when the variable changed since the field last
    // took it: setting the same text again would read (and, for HTML, parse) the field anew
    // every tick. The records are those at the start: fields bound meanwhile took their
    // variable when they were made, and fields that go meanwhile are passed over.
    table->walking = true;
    const std::vector<BoundField*> records = table->all();
    for (BoundField* b : records) {
        if (!b->field)
            continue;
        std::string value;
        const bool found = readFieldVariable(player, b->field->displayObject(), b->field->variableName(), value);
        if (!b->field)
            continue;  // reading the variable ran script that removed the field
        if (b->synced && found == b->found && (!found || value == b->value))
            continue;
        const bool changed = b->field->updateFromVariable();
        if (!b->field)
            continue;  // the update ran scripts that removed it
        if (changed)
            if (DisplayObject* o = b->field->displayObject())
                o->markDirty();
        // What the field is now in step with (a field without its variable gave it its own text).
        b->found = readFieldVariable(player, b->field->displayObject(), b->field->variableName(), b->value);
        b->synced = true;
    }
    table->walking = false;
    for (BoundField* b : records)
        if (!b->field)
            table->unlink(b);
    dropEmptyTable(&player);
}

size_t boundFieldCount(const CorePlayer* player)
{
    const BoundFieldTable* table = tableOf(player);
    if (!table)
        return 0;
    const std::vector<BoundField*> records = table->all();
    return size_t(std::count_if(records.begin(), records.end(), [](const BoundField* b) { return b->field; }));
}

}  // namespace vx
