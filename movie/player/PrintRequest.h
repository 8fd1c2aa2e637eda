#pragma once
// What the player asks of its host's print dialog: the pages it offers and, when the user
// accepts, the document of the chosen printer.

#include <cstdint>
#include <memory>

#include "platform/PrintDocument.h"

namespace vx {

class Timeline;

struct PrintRequest {
    // The clip printed and the print flags of a print target (none for a print job of a
    // script, whose pages are chosen by the script).
    Timeline* clip = nullptr;
    int32_t flags = 0;
    // Page numbers (1-based) offered to the dialog; from and to come back as chosen.
    int32_t minPage = 1;
    int32_t maxPage = 1;
    int32_t fromPage = 1;
    int32_t toPage = 1;
    // The dialog offers no page range.
    bool noPageNumbers = true;
    // Set by the host when the dialog was accepted.
    std::unique_ptr<platform::PrintDocument> document;
};

}  // namespace vx
