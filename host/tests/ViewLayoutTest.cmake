# The view command with a stored layout, as a new user tries it on the demo database: a panel
# laid out from "Демо.Раскладка" lists the tool bar (with the buttons of the tool-panel group
# "Демо.Кнопки") and the status bar made into it (by their Latin names, with their classes and
# bounds) and the area "ОбластьДанных"; a layout that is not
# stored is refused in one line with exit 1 and no picture; the stored menu "Демо.Меню" shown as a
# menu bar, a pop-up controller of the windows run by name without its list, and the demo's
# declared user interface drawn from its form and its wizard from its first step (an undescribed
# one of each refused in one line); the workplace's interface with its block tree, and the
# blocks' controller run without its model.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")

# Without a screen, whatever the caller has.
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)

demo_copy("${db}")
# A panel made by its class keeps its raised bevel; without it the bars reach the panel's edges.
# The tool-panel group "Демо.Кнопки" puts its two buttons and the panel's separator into the
# layout's tool bar.
run(0 view --database "${db}" TPanel BevelOuter=0 --layout Демо.Раскладка --panels Демо.Кнопки
    --screenshot "${WORK}/p.png")
# The border manager places them: the tool bar across the top, the status bar across the
# bottom, the data area between them.
foreach(line "\nЭлементы:\n"
             "\n  1 panyeltminstrymyentov TToolBar 0,0 320x[0-9]+\n"
             "\n  2  TToolButton [0-9]+,[0-9]+ [1-9][0-9]*x[1-9][0-9]*\n  2  TToolButton [0-9]+,[0-9]+ [1-9][0-9]*x[1-9][0-9]*\n  2  TToolButton "
             "\n  1 strokasostoyaniya TStatusBar 0,[0-9]+ 320x[0-9]+\n"
             "\nОбласти:\n  ОбластьДанных\n"
             "\nСнимок записан: [^\n]*p.png \\(320×120, представление TPanel\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
string(REGEX MATCH "strokasostoyaniya TStatusBar 0,([0-9]+) 320x([0-9]+)" status "${out}")
math(EXPR bottom "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
if(NOT bottom EQUAL 120)
  message(FATAL_ERROR "the status bar ends at ${bottom}, not at the bottom (120):\n${out}")
endif()
# The area makes no control of its own.
if(out MATCHES "oblastm")
  message(FATAL_ERROR "the area was made a control:\n${out}")
endif()
file(READ "${WORK}/p.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "p.png is not a PNG (${signature})")
endif()

# A split pane laid out by the split-pane manager: the list takes what the memo (120 wide, at
# the right) and the 9-pixel bar leave.
run(0 view --database "${db}" Платформа.Представления.КонтейнерРазделитель --layout
    Демо.Разделитель --screenshot "${WORK}/s.png")
foreach(line "\n  1 [a-z]+ TListBox 0,0 191x120\n" "\n  1 [a-z]+ TMemo 200,0 120x120\n"
             "\nСнимок записан: [^\n]*s.png \\(320×120, представление [^)\n]+\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()

run(1 view --database "${db}" TPanel --layout Нет --screenshot "${WORK}/none.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
if(NOT err STREQUAL "quillon: раскладка не найдена: Нет\n")
  message(FATAL_ERROR "expected the one line about the missing layout, got '${err}'")
endif()
if(EXISTS "${WORK}/none.png")
  message(FATAL_ERROR "a picture was written for a missing layout")
endif()

# The stored menu "Демо.Меню" in a main-menu view: its name read back, its items as a menu bar.
run(0 view --database "${db}" Платформа.Представления.ГлавноеМеню Имя=Демо.Меню
    --screenshot "${WORK}/m.png")
foreach(line "Вид: TMenuView\n" "\n  Имя \\(3\\) = Демо.Меню\n" "\n  Элемент \\(13\\) = "
             "\nСнимок записан: [^\n]*m.png \\(320×120, представление [^)\n]+\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
run(1 view --database "${db}" Платформа.Представления.ГлавноеМеню Имя=Нет
    --screenshot "${WORK}/mn.png")
if(NOT err MATCHES "Не удалось получить описание меню\\. Возможно оно не зарегистрировано\\.")
  message(FATAL_ERROR "expected the missing menu, got '${err}'")
endif()

# A pop-up controller of the window plug-in run by name: the missing list is named, exit 1.
run(1 run --database "${db}" Платформа.Представления.Меню.СоздатьИПоказатьМенюСНаборомСтрок)
if(NOT err MATCHES "не задан обязательный параметр \"СписокИмен\"")
  message(FATAL_ERROR "expected the required-parameter error, got '${err}'")
endif()

# The view declared in the demo's metadata, by its name in other letters: a panel holding the
# caption and the grid of its description, laid out by its stored layout; a name neither
# registered nor described is one line and exit 1.
run(0 view --database "${db}" демо.представление.расходы --screenshot "${WORK}/v.png")
foreach(line "Вид: TControlCompositeView\n"
             "\nСнимок записан: [^\n]*v.png \\(320×120, представление демо.представление.расходы\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
run(1 view --database "${db}" Демо.Представление.Нет --screenshot "${WORK}/vn.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
if(NOT err MATCHES "^quillon: [^\n]*Демо.Представление.Нет\n$")
  message(FATAL_ERROR "expected one line naming the view, got '${err}'")
endif()

# The user interface declared in the demo's metadata, drawn from the form it is shown in: its
# view with the budget lines its start pipeline bound to the grid; a name without a description
# is one line and exit 1, before any window.
run(0 ui --database "${db}" Демо.Интерфейс.Расходы --screenshot "${WORK}/u.png")
# Declared without a size, the interface opens at the size its grid's columns ask for (the demo
# lines need more than 900 pixels), within 1280×800.
if(NOT out MATCHES "Снимок записан: [^\n]*u.png \\(([1-9][0-9]*)×([1-9][0-9]*), интерфейс Демо.Интерфейс.Расходы\\)\n" OR
   CMAKE_MATCH_1 LESS 900 OR CMAKE_MATCH_1 GREATER 1280 OR CMAKE_MATCH_2 LESS 200 OR
   CMAKE_MATCH_2 GREATER 800)
  message(FATAL_ERROR "no picture line of the interface in:\n${out}\n${err}")
endif()
file(READ "${WORK}/u.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "u.png is not a PNG (${signature})")
endif()
run(1 ui --database "${db}" Нет.Такого --screenshot "${WORK}/un.png")
if(NOT err STREQUAL "quillon: Интерфейс с именем \"Нет.Такого\" не зарегистрирован\n")
  message(FATAL_ERROR "expected the one line about the interface, got '${err}'")
endif()
if(EXISTS "${WORK}/un.png")
  message(FATAL_ERROR "a picture was written for an interface without a description")
endif()

# The same interface in the main window of the workplace, placed by the workplace form made by
# its class identifier; a name no factory makes is the form's message and exit 1.
run(0 workplace --database "${db}" --interface Демо.Интерфейс.Расходы --screenshot "${WORK}/w.png")
# The window takes the size its content asks for (the grid's columns), within 1280×800; the
# database's default workplace list is docked beside the interface's tab, which carries the grid
# form's bar.
if(NOT out MATCHES "Снимок записан: [^\n]*w.png \\(([0-9]+)×([0-9]+), рабочее место, интерфейс Демо.Интерфейс.Расходы\\)\n")
  message(FATAL_ERROR "no picture line of the workplace in:\n${out}\n${err}")
endif()
if(CMAKE_MATCH_1 LESS 900 OR CMAKE_MATCH_1 GREATER 1280 OR CMAKE_MATCH_2 LESS 600 OR
   CMAKE_MATCH_2 GREATER 800)
  message(FATAL_ERROR "the workplace window is ${CMAKE_MATCH_1}×${CMAKE_MATCH_2}")
endif()
if(NOT out MATCHES "\nСписок рабочего места: Демо.Интерфейс.РабочееМесто\n" OR
   NOT out MATCHES "\nВкладка: Расходы бюджета \\| панель: \\[Сохранить\\] \\[Обновить\\]")
  message(FATAL_ERROR "no list or tab with its bar in the workplace:\n${out}")
endif()
# The form's menu as the window shows it; the demo does not enable several budgets: no budget item.
if(NOT out MATCHES "Меню Слои: Сбросить кэш, -, Сбросить кэш слоев, Сбросить кэш настроек, Выбрать контекст \\(По умолчанию\\*\\)\n")
  message(FATAL_ERROR "no menu line of the workplace in:\n${out}")
endif()
# A layer's alias opens the layer's grid form in the tab, captioned as the list's entry names it.
run(0 workplace --database "${db}" --interface Демо.Справочник.КБК --screenshot "${WORK}/wl.png")
if(NOT out MATCHES "\nВкладка: Справочник КБК[ \n]" OR NOT EXISTS "${WORK}/wl.png")
  message(FATAL_ERROR "no tab of the book's grid form in the workplace:\n${out}\n${err}")
endif()
run(1 workplace --database "${db}" --interface Нет --screenshot "${WORK}/wn.png")
if(NOT out MATCHES "Ошибка инициализации интерфейса: Интерфейс с именем Нет не зарегистрирован\n")
  message(FATAL_ERROR "expected the form's message, got '${out}' '${err}'")
endif()
if(EXISTS "${WORK}/wn.png")
  message(FATAL_ERROR "a picture was written for a workplace that could not show its interface")
endif()

# The workplace's own parameter panel filled from the budget layer's fields: what is typed into
# its rows becomes the layer's conditions (bound by the layer), and the filtered grid takes the
# client area beside the panel.
run(0 workplace --database "${db}" --layer-panel Демо.Бюджет.Расходы Наименование=Субсидии
    Сумма2025.Ограничение=Больше Сумма2025=50000 --screenshot "${WORK}/wp.png")
foreach(line "\n\\$Layer.Наименование = Субсидии\n\\$Layer.Наименование.Ограничение = containing\n"
             "\n\\$Layer.Сумма2025 = 50000\n\\$Layer.Сумма2025.Ограничение = >\nстрок: 1\n"
             "\nСнимок записан: [^\n]*wp.png \\(900×600, рабочее место, панель параметров слоя Демо.Бюджет.Расходы\\)\n")
  if(NOT "\n${out}" MATCHES "${line}")
    message(FATAL_ERROR "no line '${line}' of the layer panel in:\n${out}\n${err}")
  endif()
endforeach()

# The demo's wizard, drawn from its first step: the step's help and the standard buttons; a name
# without a description is one line and exit 1, before any window.
run(0 wizard --database "${db}" Демо.Мастер.НоваяСтрока --screenshot "${WORK}/m.png")
if(NOT out MATCHES "Снимок записан: [^\n]*m.png \\([1-9][0-9]*×[1-9][0-9]*, шаг 1 из 2\\)\n")
  message(FATAL_ERROR "no picture line of the wizard in:\n${out}\n${err}")
endif()
file(READ "${WORK}/m.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "m.png is not a PNG (${signature})")
endif()
run(1 wizard --database "${db}" Нет.Такого --screenshot "${WORK}/mn.png")
if(NOT err STREQUAL "quillon: Мастер с именем \"Нет.Такого\" не зарегистрирован\n" OR
   EXISTS "${WORK}/mn.png")
  message(FATAL_ERROR "expected the one line about the wizard and no picture, got '${err}'")
endif()

# The demo workplace's interface: its start pipeline fills the block tree with the workplace's
# interfaces. The blocks' controller run by name without its parameters names the first missing.
run(0 ui --database "${db}" Демо.Интерфейс.РабочееМесто --screenshot "${WORK}/wb.png")
if(NOT out MATCHES "Снимок записан: [^\n]*wb.png \\([1-9][0-9]*×[1-9][0-9]*, интерфейс Демо.Интерфейс.РабочееМесто\\)\n")
  message(FATAL_ERROR "no picture line of the workplace's interface in:\n${out}\n${err}")
endif()
file(READ "${WORK}/wb.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "wb.png is not a PNG (${signature})")
endif()
# The demo document editor: the change requests over a tab per detail, at least at the size its
# level view asks for (the table editor 600 wide), wider as the requests' columns ask, within
# 1280 pixels.
run(0 ui --database "${db}" Демо.Интерфейс.РедакторДокументов --screenshot "${WORK}/de.png")
if(NOT out MATCHES "Снимок записан: [^\n]*de.png \\(([0-9]+)×[1-9][0-9][0-9], интерфейс Демо.Интерфейс.РедакторДокументов\\)\n" OR
   CMAKE_MATCH_1 LESS 600 OR CMAKE_MATCH_1 GREATER 1280)
  message(FATAL_ERROR "no picture line of the document editor in:\n${out}\n${err}")
endif()
file(READ "${WORK}/de.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "de.png is not a PNG (${signature})")
endif()
run(1 run --database "${db}" Платформа.Интерфейсы.РабочиеМеста.ЗаполнитьБлоки)
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
if(NOT err MATCHES "^quillon: [^\n]*\"Модель\"\n$")
  message(FATAL_ERROR "expected one line naming \"Модель\", got '${err}'")
endif()

# The library of forms beside the program, registered in a private store of servers: its
# enumeration editor opens by program identifier as a tab of the workplace beside its list, the
# enumerations above the values of the current one, the values' page current.
set(QUILLON_RUN_ENV ${QUILLON_RUN_ENV} "QUILLON_COM_STORE=${WORK}/com-servers")
# The demo registered it: the list's entry "Перечисления" (its program identifier) opens it in a
# new process from the store alone, before any `com register`.
run(0 workplace --database "${db}" --interface velmar.TaxEnums --screenshot "${WORK}/we.png")
if(NOT out MATCHES "\nВкладка: Перечисления[ \n]" OR NOT EXISTS "${WORK}/we.png")
  message(FATAL_ERROR "the demo's entry of the enumeration editor did not open:\n${out}\n${err}")
endif()
run(0 com register)
if(NOT out MATCHES "\nЗарегистрирован velmar.TaxLayerHandBook {F8CD2CB1-42F9-4FA4-9627-0E0753C536AD} \\(Single\\) в [^\n]*com-servers\nЗарегистрирован velmar.TaxEnums {61426807-E252-446A-AAEE-9FC961637075} \\(Single\\) в [^\n]*com-servers\n")
  message(FATAL_ERROR "the library of forms is not registered:\n${out}\n${err}")
endif()
run(0 workplace --database "${db}" --form velmar.TaxEnums --page Значения
    --screenshot "${WORK}/en.png")
foreach(line "\nВкладка: Перечисления\n"
             "\ncgCaption: строк [1-9][0-9]*; колонки: ID, Имя перечисления, Лицевой счет владельца\n"
             "\ncgDetail: строк [1-9][0-9]*; колонки: Номер, ENUMREF, Значение перечисляемого типа, Название значения\n"
             "\nСнимок записан: [^\n]*en.png \\([1-9][0-9]*×[1-9][0-9]*, рабочее место, форма velmar.TaxEnums\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
# The demo's configured interface: a control class of the library, found once the store's
# libraries are loaded; the enumerations over the page "Значения", names and no system columns
# (the values shown by the names of an enumeration, their bits by the names of another); the demo
# list's entry opens it too. Settings without the interface refuse it in one line.
run(0 workplace --database "${db}" --form TaxHierarchical --screenshot "${WORK}/hi.png")
foreach(line "\nВкладка: Перечисления \\(настраиваемый интерфейс\\)\n"
             "\ncgCaption: строк [1-9][0-9]*; колонки: Имя перечисления, Счёт владельца, Авторизация\n"
             "\ncgDetail: строк [0-9]+; колонки: Значение, Значение перечисления, Биты значения, Авторизация\n"
             "\nСнимок записан: [^\n]*hi.png \\([1-9][0-9]*×[1-9][0-9]*, рабочее место, форма TaxHierarchical\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
run(0 workplace --database "${db}" --interface TaxHierarchical --screenshot "${WORK}/hi-entry.png")
if(NOT out MATCHES "\nВкладка: Перечисления \\(настраиваемый интерфейс\\)\n")
  message(FATAL_ERROR "the demo's entry of the configured interface did not open:\n${out}\n${err}")
endif()
run(1 workplace --database "${db}" --settings "${WORK}/empty.settings" --form TaxHierarchical
    --screenshot "${WORK}/hi-none.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
expect_one_line_error(
  "Невозможно получить описание интерфейса из удаленного реестра! Бюджет\\\\Объекты\\\\Интерфейсы")
if(EXISTS "${WORK}/hi-none.png")
  message(FATAL_ERROR "a picture of a configured interface that did not open")
endif()
# The handbook of layers: the tree of the demo's two layer types (and the root the tree puts over
# them) with the layers of the first type beside it.
run(0 workplace --database "${db}" --form velmar.TaxLayerHandBook --screenshot "${WORK}/hb.png")
foreach(line "\nВкладка: Справочник слоёв\n"
             "\ncgCaption: строк 3; колонки: Уровень, Идентификатор слоя, Имя\n"
             "\ncgDetail: строк [1-9][0-9]*; колонки: Имя слоя\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
# One layer in a plain grid: fixed by the host (its panel row read-only); typed into the panel
# by the demo list's entry "Слой таблицей", which names the form with its input (the path of
# `--form КЛАСС $Layer=…` too); or missing (the form's message, exit 1).
run(0 workplace --database "${db}" --form velmar.TaxLayersLinear --interface Демо.Бюджет.Расходы
    --screenshot "${WORK}/lin.png")
foreach(line "(^|\n)Меню Слои: Сбросить кэш, -, Сбросить кэш слоев, Сбросить кэш настроек\n"
             "\ncgLayerView: строк [1-9][0-9]*; колонки: [^\n]*КБК, Наименование")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}\n${err}")
  endif()
endforeach()
run(0 workplace --database "${db}" --interface "velmar.TaxLayersLinear $Layer=Демо.Бюджет.Расходы"
    --screenshot "${WORK}/lin-entry.png")
if(NOT out MATCHES "(^|\n)Меню Слои: Сбросить кэш, -" OR NOT out MATCHES "\nВкладка: Слой таблицей\n")
  message(FATAL_ERROR "the demo's entry of the layer in a grid did not open:\n${out}\n${err}")
endif()
run(1 workplace --database "${db}" --form velmar.TaxLayersLinear --screenshot "${WORK}/lin-none.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
expect_one_line_error("Слой не задан. Укажите слой на панели параметров.")
# A form class by its name alone; a page it does not have is refused in one line.
run(1 workplace --database "${db}" --form TaxEnums --page Нет --screenshot "${WORK}/form-page.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
expect_one_line_error("у формы нет страницы «Нет»")
# A class nobody serves, and one whose library is missing, in one line each.
run(1 workplace --database "${db}" --form velmar.Nothing --screenshot "${WORK}/form-none.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
expect_one_line_error("Форма не найдена: velmar.Nothing")
file(APPEND "${WORK}/com-servers"
     "{5A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}\tmissing.Form\tSingle\t${WORK}/libmissing.so\n")
run(1 workplace --database "${db}" --form missing.Form --screenshot "${WORK}/form-missing.png")
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
expect_one_line_error("libmissing.so")
if(EXISTS "${WORK}/form-none.png" OR EXISTS "${WORK}/form-missing.png" OR EXISTS "${WORK}/form-page.png"
   OR EXISTS "${WORK}/lin-none.png")
  message(FATAL_ERROR "a picture of a form that did not open")
endif()
