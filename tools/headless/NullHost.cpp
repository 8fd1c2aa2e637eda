/*
 * Gives the headless window's answers for printing, the input method and the save dialog's path,
 * and turns a display tree into text. The window keeps plain state that its owner sets beforehand,
 * such as the PDF path and the code page, and an empty path or a zero code page means the feature
 * is refused. The print dialog reports its outcome through tell on each way out. A composition
 * goes through the attached player to its focused object.
 */
#include "tools/headless/NullHost.h"

#include <utility>
#include <vector>

#include "movie/display/EditTextHooks.h"
#include "movie/player/KeyInput.h"
#include "movie/player/PrintRequest.h"
#include "movie/records/Character.h"
#include "runtime/String8.h"
#include "text/ime/ConversionModes.h"

namespace vx {

void HeadlessWindow::takeSelectedPath(String8& out) { out.assign(m_savePath.c_str()); }

// Success leaves the opened PDF in request.document; a cancelled or failed dialog returns false.
bool HeadlessWindow::showPrintDialog(PrintRequest& request)
{
    std::string line = "print dialog";
    if (!request.noPageNumbers)
        line += " offering pages " + std::to_string(request.minPage) + " to " + std::to_string(request.maxPage);
    if (printPdfPath.empty()) {
        tell(line + ": cancelled");
        return false;
    }
    std::string error;
    request.document = platform::createPdfDocument(printPdfPath, platform::PrintPaper(), error);
    if (!request.document) {
        tell(line + ": cannot print to " + printPdfPath + ": " + error);
        return false;
    }
    tell(line + ": printing to " + printPdfPath);
    return true;
}

// The pointer refers to m_imeMode, so the next call may overwrite or invalidate the text.
const char* HeadlessWindow::imeGetConversionMode()
{
    m_imeMode = imeCodePage != 0 ? conversionModeName(imeCodePage, imeStatus) : "UNKNOWN";
    return m_imeMode.c_str();
}

bool HeadlessWindow::imeSetConversionMode(const char* name)
{
    // A local status keeps imeStatus and imeOpen as they were when the name is not recognised.
    int32_t status = 0;
    if (imeCodePage == 0 || !name || !conversionModeStatus(imeCodePage, name, status))
        return false;
    // Setting a mode opens the input method first.
    imeOpen = true;
    imeStatus = status;
    return true;
}

bool HeadlessWindow::imeSetCompositionString(const char* text)
{
    if (imeCodePage == 0 || !text || !*text)
        return false;
    const TextFieldServices* fields = textFieldServices();
    DisplayObject* focus = m_player ? m_player->keyInput().focusObject() : nullptr;
    // With no player, focused object or composition hook the text goes nowhere, yet the call still
    // succeeds.
    if (fields && fields->composition && focus)
        fields->composition(*m_player, *focus, text);
    return true;
}

std::string describeDisplayList(Display& display)
{
    std::string out;
    // An explicit stack: clip trees made by scripts may be arbitrarily deep.
    std::vector<std::pair<const DisplayObject*, int>> stack;
    auto pushChildren = [&stack](const DisplayObject* parent, int level) {
        std::vector<const DisplayObject*> children;
        for (const DisplayObject* c = parent->firstChild; c; c = c->nextSibling)
            children.push_back(c);
        // The stack pops the last entry first, so siblings go on in reverse: for A (holding A1)
        // and B the lines come out A, A1, B. The root itself gets no line.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, level);
    };
    pushChildren(display.root(), 0);
    while (!stack.empty()) {
        auto [o, level] = stack.back();
        stack.pop_back();
        out.append(static_cast<size_t>(level) * 2, ' ');
        out += "depth " + std::to_string(o->depth) + " id " + std::to_string(o->characterId());
        out += " name " + (o->name.empty() ? std::string("-") : o->name);
        out += " at " + std::to_string(o->matrix.tx) + "," + std::to_string(o->matrix.ty);
        out += '\n';
        pushChildren(o, level + 1);
    }
    return out;
}

} // namespace vx
