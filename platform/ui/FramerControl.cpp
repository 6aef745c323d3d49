#include "platform/ui/FramerControl.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

namespace {

QLabel* Bar(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setFrameShape(QFrame::StyledPanel);
  label->setContentsMargins(4, 1, 4, 1);
  return label;
}

}  // namespace

TFramerControl::TFramerControl(QWidget* parent)
    : QFrame(parent),
      title_(Bar(this, "Документ")),
      menu_(Bar(this, "Файл   Правка   Вид   Вставка   Формат")),
      tools_(Bar(this, "Сохранить | Печать | Вырезать | Копировать")),
      area_(new QLabel(this)) {
  setFrameShape(QFrame::StyledPanel);
  title_->setBackgroundRole(QPalette::Highlight);
  title_->setForegroundRole(QPalette::HighlightedText);
  title_->setAutoFillBackground(true);
  area_->setAlignment(Qt::AlignCenter);
  area_->setWordWrap(true);
  area_->setBackgroundRole(QPalette::Base);
  area_->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(title_);
  layout->addWidget(menu_);
  layout->addWidget(tools_);
  layout->addWidget(area_, 1);
  ShowState();
}

void TFramerControl::SetTitlebar(bool on) {
  titlebar_ = on;
  ShowState();
}

void TFramerControl::SetMenubar(bool on) {
  menubar_ = on;
  ShowState();
}

void TFramerControl::SetToolbars(bool on) {
  toolbars_ = on;
  ShowState();
}

QString TFramerControl::StateText() const {
  auto state = [](bool on) { return on ? QStringLiteral("да") : QStringLiteral("нет"); };
  return QStringLiteral("Заголовок: %1\nМеню: %2\nПанели инструментов: %3")
      .arg(state(titlebar_), state(menubar_), state(toolbars_));
}

void TFramerControl::ShowState() {
  title_->setVisible(titlebar_);
  menu_->setVisible(menubar_);
  tools_->setVisible(toolbars_);
  area_->setText(StateText());
}

namespace Uframercontrol {

namespace {
const std::vector<Ucontrolclasses::TControlClass>& Classes() {
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TFramerControl", Ucontrolclasses::MakeControl<TFramerControl>}};
  return classes;
}

const Uuistartup::TUiStartupRow kFramerRow{
    {"Uframercontrol::RegisterFramerClass", &RegisterFramerClass, &FramerClassNames}};
}  // namespace

void RegisterFramerClass() {
  Ucontrolclasses::RegisterControlClasses(Classes());
}

std::vector<std::string> FramerClassNames() {
  return Ucontrolclasses::ControlClassNames(Classes());
}

}  // namespace Uframercontrol
