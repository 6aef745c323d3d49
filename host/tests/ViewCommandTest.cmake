# The view command as a new user tries it: a button made by its class through "System.Views", its
# view's class printed, its caption written through the view, drawn offscreen into a PNG with its
# properties and type codes printed; a name no registry serves refused in one line with exit 1
# and no picture.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")

# Without a screen, whatever the caller has.
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)

run(0 view TButton Caption=Привет --screenshot "${WORK}/b.png")
foreach(line "Вид: TControlView\nСвойства:\n" "\n  Name \\(3\\) = \n" "\n  Align \\(2\\) = 5\n"
             "\n  Visible \\(4\\) = True\n" "\n  Caption \\(3\\) = Привет\n" "\nСобытия:\n"
             "\nСнимок записан: [^\n]*b.png \\(320×120, представление [^)\n]+\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()
file(READ "${WORK}/b.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "b.png is not a PNG (${signature})")
endif()

# The grid view: its own properties after the grid's, then its 21 events in table order.
run(0 view Платформа.Представления.Грид ТолькоЧтение=1 --screenshot "${WORK}/g.png")
set(events "")
foreach(event ДвойнойКлик НажатиеКнопкиМыши ОтпусканиеКнопкиМыши ПеремещениеМыши
              ПолучениеИндексаКартинки СортировкаПоКолонкам ВыделениеЗаписей ВыборКолонки
              ОтменаВыбораКолонки ИзменениеСостоянияДанных ДействиеГрида
              УточнитьИндексДляСортировки ИзменениеНастроекКолонок
              ПостроениеСпискаФильтрацииНаКолонке ЗакрытиеСпискаФильтрацииНаКолонке
              УстановитьФильтрПоКолонкам ФильтроватьДанныеПоКолонкам ДоВставкиЗаписей
              ПослеВставкиЗаписей ОтрисовкаСтроки ПоказХинта)
  string(APPEND events "  ${event}\n")
endforeach()
foreach(line "Вид: TCoolGridView\n" "\n  ReadOnly \\(4\\) = True\n"
             "\n  Dataset \\(6\\) = 0\n  ЧислоВыделенныхЗаписей \\(2\\) = 0\n  ИмяВыделеннойКолонки \\(3\\) = \n  Колонки \\(5\\) = <объект>\n  Размеры.ВысотаЗаголовков \\(2\\) = [0-9]+\n  Слой \\(5\\) = \nСобытия:\n${events}Снимок")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()

# Qt's own notes about the user's folders are not the program's lines.
macro(program_lines)
  string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" err "${err}")
endmacro()

# A property the control does not have: the view's message, nothing drawn.
run(1 view TButton Нечто=1 --screenshot "${WORK}/n.png")
program_lines()
if(NOT err STREQUAL "quillon: Свойство не поддерживается: Нечто\n" OR EXISTS "${WORK}/n.png")
  message(FATAL_ERROR "expected the unsupported property in one line, got '${err}'")
endif()

run(1 view Нет --screenshot "${WORK}/none.png")
program_lines()
if(NOT err STREQUAL "quillon: Представление не найдено: Нет\n" OR EXISTS "${WORK}/none.png")
  message(FATAL_ERROR "expected one line naming the view, got '${err}'")
endif()
