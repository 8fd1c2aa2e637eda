#include "script/ContextMenuBuilder.h"

#include "movie/player/ContextMenuModel.h"
#include "movie/player/CorePlayer.h"
#include "movie/timeline/TimelineHandle.h"
#include "runtime/ScanRoot.h"
#include "script/Interpreter.h"
#include "script/PlayerScriptRunner.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {

namespace {

SecurityContext* contextOf(Timeline* timeline)
{
    MoviePlayer* movie = timeline ? timeline->movie() : nullptr;
    return movie ? movie->securityContext() : nullptr;
}

// The objects an item's handler is called with, kept alive (traced and counted) for as
// long as the item is in a menu.
class HeldCall {
public:
    HeldCall(StageScriptHost& host, MoviePlayer* movie, ScriptObject* function, ScriptObject* owner,
             ScriptObject* item)
        : m_host(host), m_context(contextOf(movie)), m_movie(movie), m_objects{function, owner, item},
          m_root(host.gc(), m_objects.data(), sizeof(m_objects))
    {
        for (ScriptObject* o : m_objects)
            if (o)
                o->addRef();
    }
    ~HeldCall()
    {
        m_root.clear();
        for (ScriptObject* o : m_objects)
            if (o)
                o->release();
    }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    void run()
    {
        // The movie whose menu it was went while the menu was open: its code is gone too.
        if (!m_movie.alive())
            return;
        CorePlayer* core = m_host.core();
        m_host.withContext(m_context, [&](ScriptObject*) {
            Interpreter& in = m_host.interpreter();
            ScriptValue arguments[2];
            arguments[0].setObject(m_objects[1]);  // a clip or field as a clip value
            arguments[1].setObject(m_objects[2]);
            in.beginRun();
            ScriptValue result = in.call(m_objects[0], nullptr, arguments, 2);
            in.endRun();
            result.clear();
        });
        // What the handler asked of the timelines happens now, as after a click.
        if (core)
            core->flushActions();
    }

private:
    StageScriptHost& m_host;
    SecurityContext* m_context;  // the movie's, valid while it lives
    TimelineHold m_movie;
    std::array<ScriptObject*, 3> m_objects;
    ScanRoot m_root;
};

class MenuReader {
public:
    MenuReader(StageScriptHost& host, ContextMenuModel::BuildRequest& request)
        : m_host(host), m_in(host.interpreter()), m_request(request)
    {
    }

    ScriptValue member(ScriptObject* object, const char* name)
    {
        return object ? m_in.getMember(object, m_in.intern(name)) : ScriptValue();
    }
    ScriptObject* function(ScriptValue value)
    {
        ScriptObject* o = value.isObject() ? m_in.toObject(value) : nullptr;
        return o && o->isFunction() ? o : nullptr;
    }
    // The member when it is a boolean.
    std::optional<bool> flag(ScriptObject* object, const char* name)
    {
        const ScriptValue v = member(object, name);
        if (!v.isBoolean())
            return std::nullopt;
        return v.content() == ScriptValue::boolean(true);
    }

    // `ContextMenu.build`: the menu's own handler, its switches of the built-in entries
    // and its items; answers the number of items examined.
    // `movie`: the movie of the clip the menu belongs to, held from before any of its
    // code runs (the menu's handler may remove that clip, or the movie itself).
    int32_t build(ScriptObject* owner, ScriptObject* menu, const TimelineHold& movie)
    {
        if (ScriptObject* onSelect = function(member(menu, "onSelect"))) {
            ScriptValue arguments[2];
            arguments[0].setObject(owner);  // a clip or field as a clip value
            arguments[1].setObject(menu);
            ScriptValue result = m_in.call(onSelect, nullptr, arguments, 2);
            result.clear();
        }
        if (!m_request.noBuiltIns)
            applyBuiltIns(m_in.toObject(member(menu, "builtInItems")));
        return addItems(owner, m_in.toObject(member(menu, "customItems")), movie);
    }

private:
    void show(MenuEntryId id, bool on) { (*m_request.table)[static_cast<size_t>(id)].shown = on; }
    bool shown(MenuEntryId id) const { return (*m_request.table)[static_cast<size_t>(id)].shown; }

    void applyBuiltIns(ScriptObject* items)
    {
        if (!items)
            return;
        using E = MenuEntryId;
        if (const auto zoom = flag(items, "zoom"))
            for (E e : {E::ZoomIn, E::ZoomOut, E::ActualSize, E::ShowAll})
                show(e, *zoom);
        if (const auto quality = flag(items, "quality")) {
            // The quality choices sit beside the zoom entries: without them, none.
            const bool on = *quality && shown(E::ZoomIn);
            for (E e : {E::QualityHigh, E::QualityMedium, E::QualityLow})
                show(e, on);
        }
        const bool zoomOrQuality = shown(E::ZoomIn) || shown(E::QualityHigh);
        show(E::Separator0, shown(E::ZoomIn) && shown(E::QualityHigh));
        if (m_request.context == ContextMenuModel::kFullMenu) {
            if (const auto play = flag(items, "play"))
                show(E::Play, *play);
            if (const auto loop = flag(items, "loop"))
                show(E::Loop, *loop);
            const bool playOrLoop = shown(E::Play) || shown(E::Loop);
            show(E::Separator1, playOrLoop && zoomOrQuality);
            if (const auto rewind = flag(items, "rewind"))
                show(E::Rewind, *rewind);
            if (const auto forwardBack = flag(items, "forward_back")) {
                show(E::Forward, *forwardBack);
                show(E::Back, *forwardBack);
            }
            const bool stepping = shown(E::Rewind) || shown(E::Forward);
            show(E::Separator2, stepping && (zoomOrQuality || playOrLoop));
        }
        // The separator before the trailing entries stands when any entry above is shown,
        // in every menu context.
        show(E::Separator3, zoomOrQuality || shown(E::Play) || shown(E::Loop) || shown(E::Rewind) ||
                                shown(E::Forward));
        if (const auto print = flag(items, "print")) {
            show(E::Print, *print);
            show(E::Separator3a, *print && shown(E::Settings));
        }
    }

    int32_t addItems(ScriptObject* owner, ScriptObject* list, const TimelineHold& movie)
    {
        if (!list || !movie.alive())
            return 0;
        const double count = m_in.toNumber(member(list, "length"));
        if (!(count > 0))
            return 0;
        // Any length a script claims; only elements up to it are read, the first 15
        // good ones kept. An element the list does not hold reads as nothing, so the
        // reading stops after the highest index the list or its prototypes hold: a list
        // that claims a huge length does not keep the player reading it.
        const int64_t claimed = count > 1e9 ? 1000000000 : static_cast<int64_t>(count);
        const int64_t length = std::min(claimed, highestIndex(list) + 1);
        int32_t examined = 0;
        for (int64_t i = 0; i < length && m_request.items->size() < ContextMenuModel::kMaxCustomItems; ++i) {
            ++examined;
            ScriptObject* item = m_in.toObject(member(list, std::to_string(i).c_str()));
            if (!item)
                continue;
            const ScriptValue captionValue = member(item, "caption");
            ScriptObject* onSelect = function(member(item, "onSelect"));
            if (!captionValue.isString() || !onSelect)
                continue;
            const std::optional<std::string> caption =
                m_request.model->validateMenuCaption(m_in.toText(captionValue), *m_request.items, true);
            if (!caption)
                continue;
            CustomMenuItem record;
            record.caption = *caption;
            record.separatorBefore = flag(item, "separatorBefore").value_or(false);
            record.enabled = flag(item, "enabled").value_or(false);
            record.visible = flag(item, "visible").value_or(true);
            auto call = std::make_shared<HeldCall>(m_host, movie.timeline()->movie(), onSelect, owner, item);
            record.select = [call] { call->run(); };
            m_request.items->push_back(std::move(record));
        }
        return examined;
    }

    // The highest element index held by the object or its prototypes (the number of a
    // member whose name is an integer); -1 when none.
    static int64_t highestIndex(ScriptObject* object)
    {
        int64_t highest = -1;
        int32_t depth = 0;
        for (ScriptObject* o = object; o && depth < ScriptObject::kMaxPrototypeDepth; o = o->proto(), ++depth) {
            const PropertySlot* slots = o->slots();
            for (uint32_t s = 0; slots && s < o->slotCount(); ++s) {
                const ScriptString* name = slots[s].atom();
                if (const int32_t* index = name ? name->indexCache() : nullptr)
                    highest = std::max<int64_t>(highest, *index);
            }
        }
        return highest;
    }

    StageScriptHost& m_host;
    Interpreter& m_in;
    ContextMenuModel::BuildRequest& m_request;
};

// `ContextMenu` objects apply from version 7 on: the "menu" of the clip under the point or
// of the nearest enclosing clip that has one, else the root's "menu".
void buildFromContextMenus(CorePlayer& core, ContextMenuModel::BuildRequest& request)
{
    auto* runner = dynamic_cast<PlayerScriptRunner*>(core.scriptRunner());
    if (!runner || request.context < ContextMenuModel::kOneFrame)
        return;
    StageScriptHost& host = runner->sandbox();
    if (!host.core())
        host.setCore(&core);
    MenuReader reader(host, request);
    const int32_t version = core.scriptVersion();
    bool fallback = true;
    if (!request.edit) {
        const Point point{request.x, request.y};
        const DisplayObject* under = nullptr;
        if (version > 7) {
            core.handleMouseMove(request.x, request.y, true);
            under = core.mouseInput().hitTestPoint(point);
        } else {
            under = core.mouseInput().findObjectUnderMouse(point);
        }
        if (under) {
            if (!under->timeline)
                return;
            // The clips to ask, nearest first, taken before any script runs: the menu's
            // handler (or a "menu" getter) may remove clips of the chain.
            std::vector<std::unique_ptr<TimelineHold>> chain;
            for (const DisplayObject* d = under; d; d = d->parent)
                if (d->timeline && (d == under || d->ownsTimeline || !d->parent))
                    chain.push_back(std::make_unique<TimelineHold>(d->timeline));
            bool found = false;
            for (size_t i = 0; i < chain.size() && !found; ++i) {
                Timeline* timeline = chain[i]->timeline();
                if (!timeline)
                    continue;
                ScriptObject* clip = host.clipObjectFor(timeline);
                if (!clip)
                    continue;
                SecurityContext* context = contextOf(timeline);
                const TimelineHold movie(timeline->movie());
                host.withContext(context, [&](ScriptObject*) {
                    const ScriptValue menuValue = reader.member(clip, "menu");
                    if (menuValue.isNullOrUndefined())
                        return;
                    found = true;
                    if (ScriptObject* menu = host.interpreter().toObject(menuValue))
                        reader.build(clip, menu, movie);
                });
            }
            fallback = !found && version > 7;
        }
    }
    if (!fallback)
        return;
    MoviePlayer* root = core.level0();
    ScriptObject* rootClip = root ? host.clipObjectFor(root) : nullptr;
    if (!rootClip)
        return;
    SecurityContext* context = contextOf(root);
    const TimelineHold movie(root);
    host.withContext(context, [&](ScriptObject*) {
        ScriptObject* level0 = host.interpreter().toObject(reader.member(rootClip, "_level0"));
        ScriptObject* menu = level0 ? host.interpreter().toObject(reader.member(level0, "menu")) : nullptr;
        if (menu)
            reader.build(level0, menu, movie);
    });
}

}  // namespace

void installContextMenuBuilder()
{
    ContextMenuModel::setCustomBuilder(buildFromContextMenus);
}

}  // namespace vx
