#include "text/field/BoundFields.h"

#include "movie/CorePlayer.h"
#include "movie/DisplayObject.h"
#include "script/VariableAccess.h"
#include "text/field/EditText.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

TextVariableAccess* g_access = nullptr;

// Text fields live and die on the UI thread, like their players.
std::unordered_map<const CorePlayer*, std::vector<EditText*>>& boundTable()
{
    static std::unordered_map<const CorePlayer*, std::vector<EditText*>> table;
    return table;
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

bool readFieldVariable(CorePlayer& player, DisplayObject* field, const std::string& name, std::string& out)
{
    if (g_access)
        return g_access->getText(player, field, name, out);
    VariableAccess* access = player.variableAccess();
    return access && access->getVariableText(field ? field->timeline : nullptr, name.c_str(), out);
}

void writeFieldVariable(CorePlayer& player, DisplayObject* field, const std::string& name, const std::string& text)
{
    if (g_access) {
        g_access->setText(player, field, name, text);
        return;
    }
    if (VariableAccess* access = player.variableAccess())
        access->setVariableText(field ? field->timeline : nullptr, name.c_str(), text.c_str());
}

std::string boundVariablePath(CorePlayer* player, const DisplayObject* field, const std::string& name)
{
    std::string resolved;
    if (VariableAccess* access = player && !g_access ? player->variableAccess() : nullptr;
        access && access->absoluteVariablePath(field ? field->timeline : nullptr, name.c_str(), resolved))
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

void registerBoundField(EditText* field)
{
    if (!field || !field->player())
        return;
    std::vector<EditText*>& fields = boundTable()[field->player()];
    if (std::find(fields.begin(), fields.end(), field) == fields.end())
        fields.push_back(field);
}

void unregisterBoundField(EditText* field)
{
    if (!field)
        return;
    auto& table = boundTable();
    auto it = table.find(field->player());
    if (it == table.end())
        return;
    auto& fields = it->second;
    // The tick may be walking the list: the slot is emptied and compacted after the walk.
    std::replace(fields.begin(), fields.end(), field, static_cast<EditText*>(nullptr));
}

void updateBoundTextFields(CorePlayer& player)
{
    auto& table = boundTable();
    auto it = table.find(&player);
    if (it == table.end())
        return;
    // Index walk: a field's update may bind or unbind fields.
    for (size_t i = 0; i < table[&player].size(); ++i) {
        EditText* field = table[&player][i];
        if (!field)
            continue;
        if (!field->updateFromVariable())
            continue;
        if (DisplayObject* o = field->displayObject())
            o->markDirty();
    }
    auto& fields = table[&player];
    fields.erase(std::remove(fields.begin(), fields.end(), nullptr), fields.end());
    if (fields.empty())
        table.erase(&player);
}

size_t boundFieldCount(const CorePlayer* player)
{
    auto& table = boundTable();
    auto it = table.find(player);
    if (it == table.end())
        return 0;
    return size_t(std::count_if(it->second.begin(), it->second.end(), [](EditText* f) { return f != nullptr; }));
}

}  // namespace vx
