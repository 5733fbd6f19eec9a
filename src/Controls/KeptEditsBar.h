#pragma once

#include "Core/Records/KeptEdits.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace velmora {

// The edits the database refused and that are kept to be written again (KeptEdits), listed in
// a strip floating over the foot of the main window's middle pane (no pane moves for it) until
// each is stored or dropped: what it is, why it was refused and that it is tried again on its
// own, with "Discard" (that one) on each row and "Try again" (every kept edit, now) on the first.
// The first few are listed, the rest counted. Hidden while nothing is kept. A kept edit given up
// (refused for good, or its record gone) is told in an alert.
//
// Thread: GUI thread.
class KeptEditsBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kListedEdits = 3;

    explicit KeptEditsBar(KeptEdits &kept, QWidget *parent = nullptr);

    // What a row says of `edit`: what is not saved yet, why, and that it is tried again. A screen
    // that tells of its own kept edit beside the field says the same.
    static QString notSavedYet(const KeptEdits::Shown &edit);

    // The texts of the listed rows, then the count line when there is one (tests, pictures).
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    KeptEdits &m_kept;
    QGridLayout *m_rows = nullptr;
    QList<QLabel *> m_texts;
    QLabel *m_more = nullptr;
};

} // namespace velmora
