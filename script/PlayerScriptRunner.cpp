#include "script/PlayerScriptRunner.h"

#include "movie/CorePlayer.h"
#include "movie/Display.h"
#include "movie/DisplayObject.h"
#include "movie/MoviePlayer.h"
#include "movie/Timeline.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vx {

namespace {

// The bytes the block may use: up to its entry's limit and never past its movie's data.
int64_t blockLength(const ActionEntry& entry)
{
    MoviePlayer* movie = entry.target ? entry.target->movie() : nullptr;
    const uint8_t* data = movie ? movie->intake().data() : nullptr;
    if (!data)
        return -1;
    const uint8_t* end = data + std::max(0, movie->intake().present());
    if (entry.actions < data || entry.actions >= end)
        return -1;
    return std::min<int64_t>(entry.lengthLimit, end - entry.actions);
}

}  // namespace

PlayerScriptRunner::PlayerScriptRunner()
{
    m_sandbox.setTraceSink([this](const char* text) {
        if (m_core)
            m_core->trace(text);
    });
    m_sandbox.setClipActionSink([this](const char* path, InterpreterHost::ClipOp op, int32_t frame,
                                       const char* label, bool play) { clipAction(path, op, frame, label, play); });
}

namespace {

DisplayObject* childNamed(DisplayObject* parent, const std::string& name)
{
    for (DisplayObject* c = parent ? parent->firstChild : nullptr; c; c = c->nextSibling) {
        if (c->ownsTimeline && c->timeline && c->name.size() == name.size() &&
            std::equal(name.begin(), name.end(), c->name.begin(),
                       [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
            return c;
    }
    return nullptr;
}

// The clip of a level: the level's main timeline among the stage's children.
DisplayObject* levelClip(CorePlayer& core, int32_t level)
{
    for (DisplayObject* c = core.display().root()->firstChild; c; c = c->nextSibling)
        if (c->timeline && c->timeline->isMainTimeline() && c->timeline->level() == level)
            return c;
    return nullptr;
}

DisplayObject* levelRootOf(DisplayObject* o)
{
    while (o && o->parent && o->parent->parent)
        o = o->parent;
    return o;
}

}  // namespace

Timeline* PlayerScriptRunner::findClip(CorePlayer& core, Timeline* from, const char* path)
{
    DisplayObject* at = from ? from->object() : nullptr;
    if (!at || !path)
        return nullptr;
    std::string p = path;
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        at = levelRootOf(at);
        i = 1;
    }
    while (at && i < p.size()) {
        size_t end = p.find_first_of("/.:", i);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(i, end - i);
        // ".." is one segment of the slash form.
        if (part.empty() && p.compare(i, 2, "..") == 0) {
            part = "..";
            end = i + 2;
        }
        i = end < p.size() ? end + 1 : end;
        if (part.empty())
            continue;
        if (part == ".." || part == "_parent") {
            at = at->parent && at->parent->parent ? at->parent : nullptr;
        } else if (part == "_root") {
            at = levelRootOf(at);
        } else if (part.rfind("_level", 0) == 0 && part.size() > 6 &&
                   part.find_first_not_of("0123456789", 6) == std::string::npos) {
            at = part.size() < 16 ? levelClip(core, std::stoi(part.substr(6))) : nullptr;
        } else {
            at = childNamed(at, part);
        }
    }
    return at ? at->timeline : nullptr;
}

void PlayerScriptRunner::clipAction(const char* targetPath, InterpreterHost::ClipOp op, int32_t frame,
                                    const char* label, bool play)
{
    if (!m_core || !m_blockTarget)
        return;
    Timeline* t = targetPath ? findClip(*m_core, m_blockTarget, targetPath) : m_blockTarget;
    if (!t)
        return;
    using Op = InterpreterHost::ClipOp;
    switch (op) {
    case Op::Forward:
        t->gotoFrame(t->frame() + 1);
        break;
    case Op::Backward:
        t->gotoFrame(t->frame() - 1);
        break;
    case Op::Play:
        t->play(true);
        break;
    case Op::Stop:
        t->stop();
        break;
    case Op::GotoFrame:
        t->gotoFrame(frame);
        if (play)
            t->play(true);
        break;
    case Op::GotoLabel: {
        int32_t n = label ? t->findFrameLabel(label, 0) : -1;
        if (n < 0)
            return;  // an unknown label leaves the clip where it is
        t->gotoFrame(n + frame);
        if (play)
            t->play(true);
        break;
    }
    }
}

void PlayerScriptRunner::doActions(CorePlayer& core)
{
    m_core = &core;
    Display& display = core.display();
    Interpreter& interpreter = m_sandbox.interpreter();
    interpreter.setRecursionLimit(core.recursionLimit());
    interpreter.setTimeLimit(static_cast<uint32_t>(core.timeLimitMs()));
    interpreter.beginRun();
    while (ActionList* queue = display.nextQueue()) {
        ActionEntry entry = *queue->head();
        queue->popFront();
        if (!entry.actions)
            continue;
        int64_t length = blockLength(entry);
        if (length <= 0)
            continue;
        int32_t version = entry.target ? entry.target->version() : core.scriptVersion();
        m_blockTarget = entry.target;
        m_sandbox.run(entry.actions, static_cast<size_t>(length), version);
        if (interpreter.aborted()) {
            display.closeQueues();
            break;
        }
    }
    interpreter.endRun();
    m_blockTarget = nullptr;
    m_sandbox.traced.clear();
}

}  // namespace vx
