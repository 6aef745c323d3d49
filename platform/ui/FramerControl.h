// The document frame: the panel that hosts a document with its own title bar, menu bar and tool
// bars. What document it shows is decided by the code that needs one; the frame itself shows
// which of its three bars are on, above an empty document area.
#pragma once

#include <QFrame>
#include <string>
#include <vector>

class QLabel;

class TFramerControl : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool Titlebar READ Titlebar WRITE SetTitlebar)
  Q_PROPERTY(bool Menubar READ Menubar WRITE SetMenubar)
  Q_PROPERTY(bool Toolbars READ Toolbars WRITE SetToolbars)

 public:
  explicit TFramerControl(QWidget* parent = nullptr);
  bool Titlebar() const { return titlebar_; }
  void SetTitlebar(bool on);
  bool Menubar() const { return menubar_; }
  void SetMenubar(bool on);
  bool Toolbars() const { return toolbars_; }
  void SetToolbars(bool on);
  //! The text of the bars' states shown in the document area.
  QString StateText() const;

 private:
  void ShowState();
  bool titlebar_ = true;
  bool menubar_ = true;
  bool toolbars_ = true;
  QLabel* title_;
  QLabel* menu_;
  QLabel* tools_;
  QLabel* area_;
};

namespace Uframercontrol {
//! Registers "TFramerControl" (the UI library's start-up row runs it).
void RegisterFramerClass();
std::vector<std::string> FramerClassNames();
}  // namespace Uframercontrol
