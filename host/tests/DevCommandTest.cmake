# The developer's views as a new user tries them after the demo: the names the object registry
# creates with their factories (a name two factories make listed twice), the structure of the
# layer designer's interface with its events and the designer's grid controllers, the property
# tree of the layers manager, each window drawn into a picture (the structure and the tree of
# classes opened by "run" of their controllers). An unknown interface is refused in one line.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)
demo_copy("${db}")

# Every name, the window of the tree drawn too.
run(0 dev --database "${db}" classes --screenshot "${WORK}/classes.png")
foreach(name "Платформа.Слои.Интерфейс.РедакторСсылок" "Платформа.Слои.Интерфейс.ПеренестиДанныеВСлое"
             "Платформа.Слои.Интерфейс.НастроитьГридДляПолейСлоя")
  if(NOT out MATCHES "(^|\n)${name} — TControllerFactory\n")
    message(FATAL_ERROR "no row for ${name}:\n${out}")
  endif()
endforeach()
# A name two factories make: one row per factory.
string(REGEX MATCHALL "\nДемо\\.Панель — [A-Za-z]+" rows "${out}")
list(LENGTH rows count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two rows of Демо.Панель:\n${out}")
endif()

run(0 dev --database "${db}" structure Демо.Интерфейс.ДизайнерСлоев)
foreach(text "^Список объектов интерфейса\n"
             "\n  Платформа.Слои.ОписанияСлоев  компонент типа: TLayer  . Задействованных точек подключения: [0-9]+\n"
             "\n    Платформа.Слои.ОписанияПолей  компонент типа: TLayer"
             "\n      Точка подключения: ИзменениеЗначенияВПоле. Подключено контроллеров: [1-9]"
             "\n        TSetFieldTypeByDBFieldNameController\n"
             "\nОбъектов: [1-9][0-9]*\nТочек подключения: [1-9][0-9]*. Из них 0 заблокированно\nКонтроллеров: [1-9][0-9]*\n$")
  if(NOT out MATCHES "${text}")
    message(FATAL_ERROR "no '${text}' in the structure:\n${out}")
  endif()
endforeach()
run(1 dev --database "${db}" structure Нет.Такого)
expect_one_line_error("Интерфейс с именем \"Нет.Такого\" не зарегистрирован")

run(0 dev --database "${db}" properties TLayersManager --screenshot "${WORK}/props.png")
foreach(text "^Корневой объект \\{Object\\} \"TLayersManagerHandle\"\n" "\n  Прототипы \\{Collection\\}\n"
             "\n  ЧислоИспользований \\{Integer\\}: [0-9]+\n")
  if(NOT out MATCHES "${text}")
    message(FATAL_ERROR "no '${text}' in the properties:\n${out}")
  endif()
endforeach()
# The controllers that show the structure and the tree of classes, run by name (the property
# view's picture above came through its controller).
run(0 run --database "${db}" Платформа.Интерфейсы.ПоказатьСтруктуруИнтерфейса
      Интерфейс=Демо.Интерфейс.ДизайнерСлоев --screenshot "${WORK}/run-structure.png")
run(0 run --database "${db}" Платформа.Разработка.ПоказатьДеревоЗарегистрированныхКлассов
      --screenshot "${WORK}/run-classes.png")
if(NOT out MATCHES "Снимок записан: ")
  message(FATAL_ERROR "the tree of classes not drawn:\n${out}")
endif()
foreach(picture props classes run-structure run-classes)
  if(NOT EXISTS "${WORK}/${picture}.png")
    message(FATAL_ERROR "no picture ${picture}.png")
  endif()
endforeach()
