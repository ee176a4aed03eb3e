// The probe and region lists show an item's details (its Qt::UserRole data:
// a probe's firmware and board, the loader that reaches a region) beside
// its text, which alone goes into the edit and the completer.
#pragma once

#include <QStyledItemDelegate>

namespace tesspack::app {

class TItemDetailsDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    const QString Details = Index.data(Qt::UserRole).toString();
    if (!Details.isEmpty())
      Option->text += "  " + Details;
  }
};

} // namespace tesspack::app
