#pragma once

#include <QUrl>

#include <functional>
#include <initializer_list>

namespace velmora {

class MSDCustomTextView;

// The links in a record's own text fields (a task's or a card's title and comment) open as the
// chat's do: http, https and mailto outside the program, vl:// inside it, through the program's
// own link routing. A program link may show another record in the same panel: what is being
// typed there ends first (`endTyping`), so it goes to the record it was typed for.
//
// The fields keep the handlers; `endTyping` must stay callable as long as they live (capture
// the panel that owns them). GUI thread only.
class RecordFieldLinks
{
public:
    RecordFieldLinks() = delete;

    static void route(std::initializer_list<MSDCustomTextView *> fields,
        std::function<void()> endTyping, std::function<void(const QUrl &)> openProgramLink,
        std::function<void(const QUrl &)> openExternalLink);
};

} // namespace velmora
