#pragma once

#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <optional>

namespace velmora {

// A plain item of a fixed list: a uid and an optional title (shown when present).
class SDSelectViewElement : public SDSelectViewItem
{
public:
    SDSelectViewElement(const std::optional<QString> &title, const QString &uid);

    std::optional<QString> title;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override { return m_uid; }
    std::optional<QColor> getColor() const override { return std::nullopt; }

private:
    QString m_uid;
};

} // namespace velmora
