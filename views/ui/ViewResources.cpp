/*
 * Supplies the shared picture lists of the views as named objects. Registration creates only light
 * wrappers holding a name and a count; the pictures are loaded or drawn when List() is first
 * called. The resources object and the separately registered names refer to the same wrappers, so
 * both routes reach one list.
 */
#include "views/ui/ViewResources.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include "platform/core/GlobalVars.h"

namespace {
//! A placeholder picture: the index on a plain square.
QIcon Placeholder(int index) {
  QPixmap picture(16, 16);
  picture.fill(QColor(0xE8, 0xEC, 0xF2));
  QPainter painter(&picture);
  painter.setPen(QColor(0x5A, 0x6B, 0x80));
  painter.drawRect(0, 0, 15, 15);
  QFont font = painter.font();
  // Two digits fit the square at 9 pixels; three, as in 100 to 673, need 6.
  font.setPixelSize(index < 100 ? 9 : 6);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(index));
  painter.end();
  return QIcon(picture);
}
}  // namespace

TViewImageList::~TViewImageList() {
  // Freed while the application runs; afterwards the picture list has gone with it.
  if (list_ && QCoreApplication::instance()) delete list_.data();
}

TImageList* TViewImageList::List() {
  // Pixmaps need a GUI application, so a plain QCoreApplication also gets nil, and a later call
  // can still fill the list.
  if (list_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return list_.data();
  // The application owns the list; the QPointer turns nil when it goes.
  list_ = new TImageList(QCoreApplication::instance());
  list_->setObjectName(QString::fromStdString(name_));
  for (int i = 0; i < count_; ++i) {
    // A drawing shipped for the index, else the placeholder.
    QFile drawn(QString(":/views/%1/%2.png").arg(QString::fromStdString(name_)).arg(i));
    // A file that exists but fails to load also gets the placeholder, so every picture's position
    // stays equal to its index.
    QPixmap picture;
    if (drawn.exists() && picture.load(drawn.fileName()))
      list_->Add(QIcon(picture));
    else
      list_->Add(Placeholder(i));
  }
  return list_.data();
}

TViewResources::TViewResources()
    : ilRecordImages(MakeRef<TViewImageList>("ilRecordImages", 9)),
      ilToolbar(MakeRef<TViewImageList>("ilToolbar", 674)),
      ilUrmDocStatus(MakeRef<TViewImageList>("ilUrmDocStatus", 5)) {}

namespace Uviewresources {

void RegisterViewResources() {
  auto resources = MakeRef<TViewResources>();
  Ref<IClassRegistrator> registrator = Uglobalvars::ObjectFactory()->Registrator();
  registrator->RegisterObject(kRecordImagesName, Ref<IInterface>(resources->ilRecordImages), 0);
  registrator->RegisterObject(kToolbarName, Ref<IInterface>(resources->ilToolbar), 0);
  registrator->RegisterObject(kUrmDocStatusName, Ref<IInterface>(resources->ilUrmDocStatus), 0);
  registrator->RegisterObject(kResourcesName, Ref<IInterface>(resources), 1);
}

// Keep these in step with the names registered above.
TRegisteredNames ViewResourcesNames() {
  return {
      {"", kRecordImagesName}, {"", kToolbarName}, {"", kUrmDocStatusName}, {"", kResourcesName}};
}

}  // namespace Uviewresources
