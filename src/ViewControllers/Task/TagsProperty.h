#pragma once

#include <QtGlobal>

namespace velmora {

// The kinds of property button of the task panel, in their declaration order. `customer` has no
// entry in the panel's table of buttons.
enum class TagsProperty : quint8 {
    status,
    customer,
    performer,
    takePerform,
    reasign,
    sharedAccess,
    date,
    addCheckList,
    repeats,
    project,
    color,
    tags,
    focus,
    other,
    multiRemove,
};

// What a property button (or its remove cross) runs on the panel. The names are the panel's
// actions: a click runs `selector` for one shown task and `multiTasksSelector` for several.
enum class TaskPanelAction : quint8 {
    statusMultiSelected,
    performerDidSelected,
    performerMultiDidSelected,
    performerRemove,
    takeToPerform,
    newReassignClicked,
    sharedAccessDidClicked,
    sharedAccessMultiDidClicked,
    sharedRemove,
    termDidSelect,
    termMultiDidSelect,
    termRemove,
    addCheckListAction,
    repeatsDidSelected,
    repeatRemove,
    projectSelected,
    projectMultiSelected,
    projectRemove,
    markerClicked,
    markerMultiClicked,
    markersRemove,
    tagDidSelected,
    tagMultiDidSelected,
    tagsRemove,
    focusDidClicked,
    focusMultiDidClicked,
    showMenu,
    removeTaskMultiMenuFunc,
};

} // namespace velmora
