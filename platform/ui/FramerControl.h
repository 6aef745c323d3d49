// The document frame: the panel that hosts a document with its own title bar, menu bar and tool
// bars, and below them the editor of a word-processing document: an empty page at first;
// `CreateNew` makes a document from a WordML template (or an empty one) and shows it. Once the
// document is closed, the area shows which of the three bars are on.
#pragma once

#include <QFrame>
#include <memory>
#include <string>
#include <vector>

class IDocumentFrame;
class QLabel;
class QStackedWidget;
class TWordEditor;
class TWordMLDocument;

class TFramerControl : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool Titlebar READ Titlebar WRITE SetTitlebar)
  Q_PROPERTY(bool Menubar READ Menubar WRITE SetMenubar)
  Q_PROPERTY(bool Toolbars READ Toolbars WRITE SetToolbars)
  Q_PROPERTY(QString Template READ Template WRITE CreateNew)

 public:
  explicit TFramerControl(QWidget* parent = nullptr);
  bool Titlebar() const { return titlebar_; }
  void SetTitlebar(bool on);
  bool Menubar() const { return menubar_; }
  void SetMenubar(bool on);
  bool Toolbars() const { return toolbars_; }
  void SetToolbars(bool on);
  //! The text of the bars' states shown in the document area after a document is closed.
  QString StateText() const;
  QSize sizeHint() const override;
  //! A page one can write on: the frame is not made smaller than that.
  QSize minimumSizeHint() const override;
  //! Makes a new document from the WordML template file (a relative path is looked for from the
  //! working folder, then beside the program), or an empty one for ""; shows it. Raises
  //! EWordMLError for a missing or broken template (the frame keeps what it showed).
  void CreateNew(const QString& templatePath);
  //! The template the document was made from ("" for an empty one or none).
  QString Template() const { return template_; }
  //! Shows a document made elsewhere (the frame's own, if any, is closed).
  void Show(std::shared_ptr<TWordMLDocument> document);
  //! The document shown, or none.
  std::shared_ptr<TWordMLDocument> Document() const;
  //! Makes the document the active one and gives the editor the keyboard focus.
  void Activate();
  //! Ends the document: the frame shows its empty area again.
  void Close();
  //! Gives the editor the keyboard focus.
  void FocusDocument();
  //! The editor (always there; hidden without a document).
  TWordEditor* Editor() const { return editor_; }
  //! The frame as the law-text documents drive it. It refers to this control weakly: once the
  //! control is gone it has no document and does nothing.
  std::shared_ptr<IDocumentFrame> DocumentFrame();

 private:
  void ShowState();
  bool titlebar_ = true;
  bool menubar_ = true;
  bool toolbars_ = true;
  QLabel* title_;
  QLabel* menu_;
  QLabel* tools_;
  QLabel* area_;
  TWordEditor* editor_;
  QStackedWidget* pages_;
  QString template_;
};

namespace Uframercontrol {
//! Registers "TFramerControl" (the UI library's start-up row runs it).
void RegisterFramerClass();
std::vector<std::string> FramerClassNames();
}  // namespace Uframercontrol
