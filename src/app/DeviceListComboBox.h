// The region and probe combo boxes: opening the list first runs the
// drop-down handler, which may fill the list from the device; when it
// returns false the list opens later, through OpenList.
#pragma once

#include <functional>

#include <QComboBox>

namespace tesspack::app {

class TDeviceListComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<bool()> OnDropDown;
  void showPopup() override {
    if (OnDropDown && !OnDropDown())
      return;
    QComboBox::showPopup();
  }
  void OpenList() { QComboBox::showPopup(); }
};

} // namespace tesspack::app
