# The grid command as a new user tries it: a layer of the demo database drawn offscreen into a
# PNG with the system fields hidden and the reference shown by its codes, the same grouped by a
# column with its group headers, a grid without a screen refused in one line, and an unknown
# alias refused in one line with exit 1 and no picture. Then the files command: a file attached
# to a budget line, saved back and shown in the viewer.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")

# Without a screen, whatever the caller has.
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)

demo_copy("${db}")
run(0 grid --database "${db}" Демо.Бюджет.Расходы --screenshot "${WORK}/g.png")
if(NOT out MATCHES "Снимок записан: .*g.png \\(800×500, записей: [1-9][0-9]*\\)")
  message(FATAL_ERROR "unexpected report: ${out}")
endif()
# The picture in words: the titles of the shown columns, then the rows' cell texts. The system
# fields stay hidden; "КБК" shows the book's codes through its linked field.
string(REGEX MATCH "записей: [0-9]+\\)\n([^\n]*)\n" titles "${out}")
set(titles "${CMAKE_MATCH_1}")
foreach(title "КБК" "Наименование" "Вид" "Сумма 2025")
  if(NOT titles MATCHES "(^| \\| )${title}( \\| |$)")
    message(FATAL_ERROR "no column '${title}' among '${titles}'")
  endif()
endforeach()
foreach(hidden "ID" "LayerRef" "RVersion" "NaturalKey" "LockStatus")
  if(titles MATCHES "(^| \\| )${hidden}( \\| |$)")
    message(FATAL_ERROR "the system field '${hidden}' is shown: '${titles}'")
  endif()
endforeach()
# One "КБК" column: the book's code, not the record it holds; the first of the layer's own
# columns, after the state column.
string(REGEX MATCHALL "(^| \\| )КБК( \\| |$)" kbk_columns "${titles}")
list(LENGTH kbk_columns kbk_count)
if(NOT kbk_count EQUAL 1 OR NOT titles MATCHES "^Состояние документа \\| КБК \\| Наименование")
  message(FATAL_ERROR "expected one column 'КБК' after the state, with the codes: '${titles}'")
endif()
if(NOT out MATCHES "\n[^\n|]* \\| 0801 0810100590 611 \\| Субсидии библиотекам \\| Текущие \\| ")
  message(FATAL_ERROR "the rows do not show the codes of the reference book:\n${out}")
endif()
# The picture column of the demo metadata: "Значок" after "Вид", each line's picture named.
if(NOT titles MATCHES "Вид \\| Значок \\| Сумма 2025" OR
   NOT out MATCHES "\n[^\n|]* \\| 0409 1210100010 244 \\| [^\n]* \\| Капитальные \\| Внимание \\| ")
  message(FATAL_ERROR "no picture column 'Значок' after 'Вид':\n${out}")
endif()

# The layer grid form: its tool bar over the rows (first the save button of a window of its own)
# and the record count in its status panels. The
# budget lines' sums are money (the sums button) and they have no control rules (no check
# button); the user may edit them (the paste of documents from the clipboard); their scheme adds
# the history button and one button per action, and the demo metadata
# the column of each line's state by name, first, so that the 800-px picture shows it.
if(NOT out MATCHES "\nПанель: gtbApply tbDivider0 gtbBookMarks gtbRotation gtbColumns gtbEditing tbDivider1 DBNavigator tbDivider2 btnCalc tbDivider3 btnPasteDocuments tbDivider4 btnLayerRemoteReg IncidentSeparator1 buttonIncidents IncidentSeparator2 button1 button2 button3 button4\n")
  message(FATAL_ERROR "unexpected tool bar:\n${out}")
endif()
if(NOT titles MATCHES "^Состояние документа \\| " OR
   NOT out MATCHES "\nЧерновик \\| 0409 1210100010 244 \\| ")
  message(FATAL_ERROR "no column of the lines' states:\n${out}")
endif()
if(NOT out MATCHES "\nСтрока состояния: \\[Число записей\\] \\[4\\] \\[Выделено\\] \\[---\\] \\[\\]\n")
  message(FATAL_ERROR "unexpected status panels:\n${out}")
endif()
# No line has files yet: no picture beside any row.
if(NOT out MATCHES "\nКартинки строк:\n")
  message(FATAL_ERROR "pictures beside rows without attached files:\n${out}")
endif()
# The sums' metadata asks for totals ("SUM" on money): one row "Итого" under the three years, the
# four lines printed above summed (the libraries' line stands at 49 200 after the demo's start).
if(NOT out MATCHES "\nИтого: [^\n]*\\| 511[^|]+700,00 \\| 206[^|]+500,00 \\| 362[^|]+800,00(\n| \\|)")
  message(FATAL_ERROR "no totals row under the budget lines' sums:\n${out}")
endif()
# The lines by budget classification: the tree record each holds stays hidden; the levels show
# as classifier codes through their masks, and the record's name beside them.
run(0 grid --database "${db}" Демо.Бюджет.СтрокиБК --screenshot "${WORK}/cls-lines.png")
if(NOT out MATCHES "записей: 2\\)\nРаздел \\| Подраздел \\| Целевая статья \\| Наименование \\| Лицевой счёт \\| Сумма\n" OR
   NOT out MATCHES "\n07 \\| 02 \\| 0210100590 \\| Обеспечение деятельности школ \\| 1230005 \\| " OR
   NOT out MATCHES "\n08 \\| 01 \\| 0810100590 \\| Обеспечение деятельности учреждений культуры \\| 4567 \\| ")
  message(FATAL_ERROR "the lines by budget classification do not show codes and names:\n${out}")
endif()
# The tree itself: its levels in level order, without the kind of expenses the level list leaves
# out.
run(0 grid --database "${db}" Классификаторы.СтруктураБК.ДеревоБК --screenshot "${WORK}/cls-tree.png")
if(NOT out MATCHES "записей: 7\\)\nРаздел \\| Подраздел \\| Целевая статья \\| Раздел: наименование \\| " OR
   out MATCHES "Вид расходов" OR
   NOT out MATCHES "\n07 \\| 02 \\| 0210100590 \\| Образование \\| Общее образование \\| ")
  message(FATAL_ERROR "unexpected grid of the budget-classification tree:\n${out}")
endif()

# The limits have money sums and a control rule: the sums and check buttons join the tool bar.
# With a column filter that keeps every line, the reset-filter button over the titles and the
# stored menu "Демо.Меню" as the columns' context menu, through the registered controllers.
run(0 grid --database "${db}" Демо.Бюджет.Лимиты --filter Лимит2025 "> 0" --column-menu Демо.Меню
    --screenshot "${WORK}/l.png")
if(NOT out MATCHES "Снимок записан: .*l.png \\(800×500, записей: 3\\)" OR
   NOT out MATCHES "\nПанель: [^\n]* tbDivider2 btnCalc btnCheckLayer tbDivider3 btnPasteDocuments tbDivider4 btnLayerRemoteReg\n")
  message(FATAL_ERROR "unexpected report of the limits:\n${out}")
endif()
if(NOT out MATCHES "(^|\n)Фильтр колонок: Лимит2025 > 0\nКнопка сброса фильтров: видна\n" OR
   NOT out MATCHES "\nМеню колонок: Файл, Справка\n")
  message(FATAL_ERROR "unexpected filter, reset button or column menu:\n${out}")
endif()

# Decorated as interface metadata decorates a grid, through the registered controllers: the
# totals layer's three rows under the limits, the sums of the chosen lines 1 and 3 in the bottom
# titles, the lines coloured by their change status.
run(0 grid --database "${db}" Демо.Бюджет.Лимиты --totals Демо.Бюджет.Лимиты.Итоги --select 1,3
    --changes --screenshot "${WORK}/totals.png")
if(NOT out MATCHES "\nИтог 1:  \\| 483[^|]+200,00 \\| 499[^|]+000,00\n" OR
   NOT out MATCHES "\nИтог 3:  \\| 310[^|]+000,00 \\| 320[^|]+000,00\n" OR
   NOT out MATCHES "\nВыделено:  \\| 435[^|]+000,00 \\| 450[^|]+000,00\n" OR
   # The sums written under the columns leave both lines chosen, and the status bar counts them.
   NOT out MATCHES "\nСтрока состояния: \\[Число записей\\] \\[3\\] \\[Выделено\\] \\[2\\]")
  message(FATAL_ERROR "unexpected totals of the limits:\n${out}")
endif()
run(1 grid --database "${db}" Демо.Бюджет.Лимиты --select 0 --screenshot "${WORK}/x.png")
expect_one_line_error("строка после --select не номер: 0")

# Grouped by the kind through the registered grouping manager: one line per top group (its note
# and its count of rows), then the picture with the header rows and, under them, the rows.
run(0 grid --database "${db}" Демо.Бюджет.Расходы --group Вид --screenshot "${WORK}/grouped.png")
if(NOT out MATCHES "(^|\n)Вид: Текущие — 3\nВид: Капитальные — 1\n" OR
   NOT out MATCHES "Снимок записан: .*grouped.png \\(800×500, записей: 6\\)")
  message(FATAL_ERROR "unexpected grouped grid:\n${out}")
endif()
# Grouped by the reference to the code book: each header names the book's record by its code and
# name, not by its stored identifier.
run(0 grid --database "${db}" Демо.Бюджет.Расходы --group КБК --screenshot "${WORK}/by-code.png")
if(NOT out MATCHES "(^|\n)КБК: 0702 0210100590 611 «Субсидии школам на выполнение задания» — 1\nКБК: 0801 0810100590 611 «Субсидии библиотекам» — 1\n")
  message(FATAL_ERROR "the grid grouped by the code:\n${out}")
endif()
run(0 grid --database "${db}" Демо.Бюджет.Расходы --group Вид --screenshot "${WORK}/grouped.png")
# The status bar counts the layer's records, not the group header rows among them.
if(NOT out MATCHES "\nСтрока состояния: \\[Число записей\\] \\[4\\] ")
  message(FATAL_ERROR "the grouped grid's status bar counts its header rows:\n${out}")
endif()

# A layer of more rows than the report prints: 57 totals written beside the demo's 3 by a stored
# script's statement. The report counts the records, prints the first 50 rows and a line of the
# rest; --all prints every row.
file(WRITE "${WORK}/more-totals.py" [=[
с = LayersDataFlow.ПолучитьСлойницу()
с.НачатьИзменения()
с.ОработатьЗапрос("""execute block as declare i integer = 1; declare layer integer; begin
  select ID from Layers where Alias = 'Демо.Бюджет.Лимиты.Итоги' into :layer;
  while (i <= 57) do begin
    insert into LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
      values (gen_id(G_Shared, 1), :layer, 'Строка ' || :i, :i, :i);
    i = i + 1; end end""")
с.ЗавершитьИзменения()
]=])
run(0 settings --database "${db}" put-script "Тест" БольшеИтогов "${WORK}/more-totals.py")
run(0 script --database "${db}" "Тест" БольшеИтогов)
foreach(all IN ITEMS "" "--all")
  run(0 grid --database "${db}" Демо.Бюджет.Лимиты.Итоги --screenshot "${WORK}/many.png" ${all})
  string(REGEX MATCHALL "\nСтрока [0-9]+ \\|" numbered "${out}")
  list(LENGTH numbered printed)
  if(NOT out MATCHES "записей: 60\\)\n")
    message(FATAL_ERROR "the report does not count 60 records:\n${out}")
  endif()
  if(all STREQUAL "")
    # The demo's 3 rows and 47 of the new ones, then one line of the 10 left out.
    if(NOT printed EQUAL 47 OR
       NOT out MATCHES "\nСтрока 47 \\|[^\n]*\n… ещё строк: 10 из 60 \\(все строки: --all\\)\n")
      message(FATAL_ERROR "expected the first 50 rows and a line of the other 10 (${printed} printed):\n${out}")
    endif()
  elseif(NOT printed EQUAL 57 OR out MATCHES "ещё строк")
    message(FATAL_ERROR "--all printed ${printed} of the 57 new rows:\n${out}")
  endif()
endforeach()

# Without a screen and without a picture asked for: one line, exit 1, never Qt's abort (the open's
# progress line shows only on a terminal).
# The line names what is missing and the picture option, never a platform that shows no window:
# following it must not leave an invisible window waiting. A platform that draws into memory
# only is refused the same way, at once; a display that does not answer gives our own line.
set(no_desktop "quillon: нет дисплея: окну нужен сеанс рабочего стола (X11 или Wayland); снимок окна в файл без экрана: --screenshot ФАЙЛ.png\n")
run(1 grid --database "${db}" Демо.Бюджет.Расходы)
if(NOT err STREQUAL no_desktop)
  message(FATAL_ERROR "expected the line about the missing display, got '${err}'")
endif()
foreach(env "QT_QPA_PLATFORM=offscreen" "QT_QPA_PLATFORM=minimal;DISPLAY=:0")
  run_env(1 ${env} -- grid --database "${db}" Демо.Бюджет.Расходы)
  if(NOT err STREQUAL no_desktop)
    message(FATAL_ERROR "${env}: expected the line about the missing display, got '${err}'")
  endif()
endforeach()
run_env(1 DISPLAY=:9731 -- grid --database "${db}" Демо.Бюджет.Расходы)
expect_one_line_error("не удалось подключиться к дисплею \":9731\" \\(DISPLAY\\)")

file(READ "${WORK}/g.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "g.png is not a PNG (${signature})")
endif()
file(SIZE "${WORK}/g.png" size)
if(size LESS 2000)
  message(FATAL_ERROR "g.png is too small to show rows (${size} bytes)")
endif()

run(1 grid --database "${db}" Нет.Такого.Слоя --screenshot "${WORK}/none.png")
if(NOT err MATCHES "^quillon: [^\n]*Нет.Такого.Слоя[^\n]*\n$")
  message(FATAL_ERROR "expected one line naming the alias, got '${err}'")
endif()
if(EXISTS "${WORK}/none.png")
  message(FATAL_ERROR "a picture was written for an unknown alias")
endif()

# Files attached to a budget line: the lines with their IDs and has-files flags; a file attached,
# saved back into a folder byte for byte, and the viewer drawn offscreen listing it.
# Each line is named as its grid shows it, and a line is chosen by what a user reads.
run(0 files --database "${db}" Демо.Бюджет.Расходы)
if(NOT out MATCHES "ID=[0-9]+ AttachedFiles=0 КБК 0801 0810100590 611 «Субсидии библиотекам»\n")
  message(FATAL_ERROR "no line with its has-files flag and name:\n${out}")
endif()
run(1 files --database "${db}" Демо.Бюджет.Расходы Вид=1 --attach "${WORK}/none.pdf")
expect_one_line_error("условию Вид=1 отвечают записей: [2-9]; укажите одну")
string(REPEAT "отчёт 0123456789\n" 2000 report)
file(WRITE "${WORK}/report.pdf" "${report}")
run_env(0 QT_QPA_PLATFORM=offscreen -- files --database "${db}" Демо.Бюджет.Расходы
        "КБК.Код=0801 0810100590 611" --attach "${WORK}/report.pdf" --save "${WORK}/saved" --screenshot "${WORK}/v.png")
file(SIZE "${WORK}/report.pdf" size)
if(NOT out MATCHES "Прикреплён файл report.pdf \\(${size} байт\\)\n" OR
   NOT out MATCHES "файлов 1, AttachedFiles=1\n" OR
   NOT out MATCHES "\n  report.pdf \\| ${size} байт \\| " OR
   NOT out MATCHES "Снимок записан: .*v.png \\(720×360\\)\nФайл \\| Размер \\| Автор \\| Дата \\| Отклонён\nreport.pdf \\| ${size} \\| ")
  message(FATAL_ERROR "unexpected report of the files command:\n${out}")
endif()
file(SHA256 "${WORK}/report.pdf" sent)
file(SHA256 "${WORK}/saved/report.pdf" saved)
if(NOT sent STREQUAL saved)
  message(FATAL_ERROR "the saved file differs from the attached one")
endif()
# The side pictures the budget grid's set-up attaches: the line with the file, and it alone,
# shows the attached files' icon beside its row (the second, as the lines are ordered).
run(0 grid --database "${db}" Демо.Бюджет.Расходы --screenshot "${WORK}/files-grid.png")
if(NOT out MATCHES "записей: 4\\)\n[^\n]*\n[^\n]*\n[^\n|]* \\| 0801 0810100590 611 \\| " OR
   NOT out MATCHES "\nКартинки строк: \\[2: Документ имеет прикрепленные файлы\\]\n")
  message(FATAL_ERROR "no attached files' picture beside the line with the file:\n${out}")
endif()
