#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace velmora {

// Hands a purely horizontal wheel or swipe over an inner scroll area (a list that scrolls
// itself, such as a board column's card table) to the outer area that scrolls sideways (the
// board); every other wheel scrolls the inner area as usual. The scroll areas of the kit that
// are QScrollAreas do this themselves (FlippedScrollView); this filter serves any
// QAbstractScrollArea.
//
// The filter is a child of the inner area and ends with it. GUI thread only.
class ScrollHandOff : public QObject
{
    Q_OBJECT

public:
    static ScrollHandOff *install(QAbstractScrollArea &inner, QAbstractScrollArea &outer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScrollHandOff(QAbstractScrollArea &inner, QAbstractScrollArea &outer);

    QPointer<QAbstractScrollArea> m_outer;
};

} // namespace velmora
