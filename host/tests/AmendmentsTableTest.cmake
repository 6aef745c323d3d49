# The amendments table as a new user tries it on a copy of the demo database: the request and
# operation columns with the rows, the operations' stored values and their running sums, printed
# without the window plug-in; a value typed into a cell of the second row through the grid built
# offscreen raises that row's running sums, and the grid is drawn into a PNG; a value typed and
# saved lands in the operation's own data and comes back when applied again; a malformed cell
# refused in one line.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)
demo_copy("${db}")

# Printed only: the window plug-in (and Qt with it) is never loaded.
run_env(0 LD_DEBUG=libs -- amendments --database "${db}" table Демо.Поправки.Расходы --amendment 1)
if(err MATCHES "libquillon_gui|libQt6")
  message(FATAL_ERROR "the printed table loaded the windows:\n${err}")
endif()
# The amendment's title column bears its name.
foreach(line "_modifications_title \\| Весенняя \\| 990000000"
             "_mod1 \\| Заявка №1 \\(Утверждена\\); Основание: Письмо управления образования \\| 990100000"
             "Сумма_opd_6 \\| Оргтехника по новому коду \\| 990101010"
             "_op_sumСумма_6 \\| [^|]* \\| 990170000"
             "_mod2 \\| Заявка №2 \\(Утверждена\\); Основание: Индексация закупок \\| 990200000")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no column line '${line}':\n${out}")
  endif()
endforeach()
# The recorded edits (operation 1) and the note (operation 3) get no columns.
if(out MATCHES "_opd_1 |_opd_3 ")
  message(FATAL_ERROR "an operation without values got columns:\n${out}")
endif()
if(NOT out MATCHES "\n2: КБК=0801 0810100590 611 Сумма=48 200,00 [^\n]*_op_sumСумма_6=48 200,00")
  message(FATAL_ERROR "the second row's running sum is not its sum:\n${out}")
endif()
# The operations' stored values are in their columns: operation 6 adds 500,75 to the schools'
# line and brings a line of its own (no sums of the table's), operation 2 raises the equipment
# line by its percentage.
foreach(line "\n1: КБК=0702 0210100590 611 Сумма=125 000,00 [^\n]*Сумма_opd_6=500,75 [^\n]*_op_sumСумма_6=125 500,75"
             "\n3: КБК=0113 0110100190 242 Сумма=27 500,00 [^\n]*Сумма_opd_2=110,00 [^\n]*_op_sumСумма_2=30 250,00"
             "\n4: КБК=0113 0110100190 244 Сумма=- [^\n]*Сумма_opd_6=12 000,50 [^\n]*_op_sumСумма_6=12 000,50")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no applied row '${line}':\n${out}")
  endif()
endforeach()

# A value typed into the grid as a user types it, and the picture.
run(0 amendments --database "${db}" table Демо.Поправки.Расходы --amendment 1
    --set 2:Сумма_opd_6=10 --screenshot "${WORK}/t.png")
string(FIND "${out}" "Строки после ввода:" after)
if(after LESS 0)
  message(FATAL_ERROR "no rows after the typing:\n${out}")
endif()
string(SUBSTRING "${out}" ${after} -1 typed)
if(NOT typed MATCHES "\n2: [^\n]*Сумма_opd_6=10,00 [^\n]*_op_sumСумма_6=48 210,00 [^\n]*_op_sumСумма_2=48 210,00")
  message(FATAL_ERROR "the second row's running sums did not rise by 10:\n${typed}")
endif()
if(NOT typed MATCHES "\n1: [^\n]*_op_sumСумма_6=125 500,75")
  message(FATAL_ERROR "the first row changed:\n${typed}")
endif()
# The grid's totals row moves by the typed value once: the operation column's total is its
# stored 12 501,25 and the 10, and each running sum's total is the sums' total (200 700,00) raised
# by both.
if(NOT out MATCHES "\nИтого: [^\n]*\\| 12 511,25 \\|[^\n]*\\| 213 211,25 \\|" OR
   out MATCHES "\nИтого: [^\n]*(12 521,25|213 221,25|213 231,25)")
  message(FATAL_ERROR "the totals row moved by the typed value more than once:\n${out}")
endif()
if(NOT out MATCHES "Снимок записан: .*t.png \\(1800×360, записей: 4\\)" OR NOT EXISTS "${WORK}/t.png")
  message(FATAL_ERROR "no picture:\n${out}")
endif()

# The title row as the grid reads it ("field | title lines | width | widest cell text"): the
# columns stand in their positions' order, an operation's title is its own caption under its
# request and sum field, all under the amendment's name, and the columns are fitted to what they
# show once it is shown: the code column keeps its codes whole (up to the widest a fit gives,
# 400), the sum columns are not left at the width of their unexpanded titles.
string(FIND "${out}" "Заголовки грида:\n" drawn)
if(drawn LESS 0)
  message(FATAL_ERROR "no title row:\n${out}")
endif()
string(SUBSTRING "${out}" ${drawn} -1 drawn)
set(request1 "Весенняя / Заявка №1 \\(Утверждена\\); Основание: Письмо управления образования")
foreach(line "\n_modifications_title \\| Весенняя \\|"
             "\n_mod1 \\| ${request1} \\|"
             "\n_oper_titleСумма_1 \\| ${request1} / [0-9]+ год \\|"
             "\nСумма_opd_6 \\| ${request1} / [0-9]+ год / Оргтехника по новому коду \\|"
             "\nСумма2_opd_6 \\| ${request1} / [0-9]+ год / Оргтехника по новому коду \\|"
             "\nСумма_opd_2 \\| Весенняя / Заявка №2 \\(Утверждена\\); Основание: Индексация закупок / [0-9]+ год / Индексация оргтехники \\|")
  if(NOT drawn MATCHES "${line}")
    message(FATAL_ERROR "no drawn title '${line}':\n${drawn}")
  endif()
endforeach()
foreach(field КБК Сумма)
  if(NOT drawn MATCHES "\n${field} \\| [^|\n]* \\| ([0-9]+) \\| ([0-9]+)\n")
    message(FATAL_ERROR "no width of ${field}:\n${drawn}")
  endif()
  set(width ${CMAKE_MATCH_1})
  set(text ${CMAKE_MATCH_2})
  if(text GREATER 400)
    set(text 400)
  endif()
  if(width LESS text)
    message(FATAL_ERROR "${field} is cut: ${width} px for ${text} px of text:\n${drawn}")
  endif()
  if(field STREQUAL "Сумма" AND width GREATER 150)
    message(FATAL_ERROR "the sum column is ${width} px wide for ${text} px of text:\n${drawn}")
  endif()
endforeach()

# Typed and saved: the value lands in the operation's own data (its row for the key is new), the
# other operation keeps its row, and the layer of the operations' data shows it stored.
run(0 amendments --database "${db}" table Демо.Поправки.Расходы --amendment 1
    --set 2:Сумма_opd_6=25 --save)
string(FIND "${out}" "Сохранено.\n" saved)
if(saved LESS 0)
  message(FATAL_ERROR "not saved:\n${out}")
endif()
string(SUBSTRING "${out}" ${saved} -1 saved)
foreach(line "Данные операции 6 \\(Демо.Поправки.ДанныеРасходов\\):\n"
             "\n0801 0810100590 611 +25,00 +6\n"
             "\n0702 0210100590 611 +500,75 +6\n"
             "Данные операции 2 \\(Демо.Поправки.ДанныеРасходов\\):\n[^\n]*\n[^\n]*\n0113 0110100190 242 +110,00 +110,00 +110,00 +2\n")
  if(NOT saved MATCHES "${line}")
    message(FATAL_ERROR "no saved line '${line}':\n${saved}")
  endif()
endforeach()
run(0 amendments --database "${db}" rows Демо.Поправки.ДанныеРасходов --operation 6)
if(NOT out MATCHES "\n0801 0810100590 611 +25,00 +6\n")
  message(FATAL_ERROR "the typed value is not stored:\n${out}")
endif()
# Applied again, the stored value is in its column and in the running sum.
run(0 amendments --database "${db}" table Демо.Поправки.Расходы --amendment 1)
if(NOT out MATCHES "\n2: КБК=0801 0810100590 611 [^\n]*Сумма_opd_6=25,00 [^\n]*_op_sumСумма_6=48 225,00")
  message(FATAL_ERROR "the saved value is not applied:\n${out}")
endif()

run(1 amendments --database "${db}" table Демо.Поправки.Расходы --amendment 1 --set 2=10)
if(NOT err MATCHES "^quillon: --set: \"2=10\" не СТРОКА:КОЛОНКА=ЗНАЧЕНИЕ\n$")
  message(FATAL_ERROR "unexpected refusal: ${err}")
endif()
