# The law-text command over the demo bill as a new user tries it: the bill listed with the number
# of its text elements, its text shown as a tree in key order with captions and texts, and the
# refusals of a bad ИД in one line; the bill's editor window drawn offscreen with an element chosen. Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)
demo_copy("${db}")

run(0 lawtext --database "${db}" list)
if(NOT out STREQUAL "[1] О бюджете района на 2026 год и на плановый период 2027 и 2028 годов — элементов текста: 16\n")
  message(FATAL_ERROR "unexpected list:\n${out}")
endif()

# The whole tree: each element under its parent, two spaces a level, in the order of the keys.
run(0 lawtext --database "${db}" show 1)
set(expected
"Статья 1: Основные характеристики бюджета — Статья 1. Основные характеристики бюджета
  Часть 1 — 1. Утвердить основные характеристики бюджета Демо на 2026 год:
    Пункт 1 — 1) общий объём доходов бюджета в сумме 1 250 000,0 тыс. рублей;
    Пункт 2 — 2) общий объём расходов бюджета в сумме 1 310 000,0 тыс. рублей;
      Абзац 0 — в том числе условно утверждаемые расходы в сумме 12 000,0 тыс. рублей.
  Часть 2 — 2. Утвердить дефицит бюджета в сумме 60 000,0 тыс. рублей.
    Абзац 0 — Источники финансирования дефицита бюджета приведены в приложении 1.
Статья 2: Бюджетные ассигнования — Статья 2. Бюджетные ассигнования
  Часть 1 — 1. Утвердить распределение бюджетных ассигнований по разделам и подразделам:
    Пункт 1 — 1) на 2026 год согласно приложению 2;
    Пункт 2 — 2) на плановый период 2027 и 2028 годов согласно приложению 3.
  Часть 2 — 2. Утвердить общий объём бюджетных ассигнований на исполнение публичных нормативных обязательств:
    Пункт 1 — 1) на 2026 год в сумме 4 500,0 тыс. рублей;
    Пункт 2 — 2) на 2027 год в сумме 4 700,0 тыс. рублей;
    Пункт 3 — 3) на 2028 год в сумме 4 900,0 тыс. рублей.
    Абзац 0 — Получатели ассигнований определяются приложением 4.
")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "unexpected text:\n${out}")
endif()

foreach(case "2;у законопроекта 2 нет текста" "1x;ИД законопроекта — число: \"1x\"")
  list(GET case 0 word)
  list(GET case 1 message)
  run(1 lawtext --database "${db}" show ${word})
  expect_one_line_error("${message}")
endforeach()
run(1 lawtext --database "${db}" show)
expect_one_line_error("укажите ИД законопроекта")
run(1 lawtext --database "${db}" print)
expect_one_line_error("укажите: lawtext list, lawtext show ИД или lawtext edit ИД")
run(1 lawtext --database "${db}" show 1 --save)
expect_one_line_error("--select, --type, --save и --screenshot — параметры lawtext edit")

# The editor window offscreen: the element chosen by its ИД is the tree's current node, its
# picture is drawn, and a save of elements nobody edited writes none.
# (The build tree has no installed templates: the ini names the source's folder.)
get_filename_component(templates "${CMAKE_CURRENT_LIST_DIR}/../../law-text/templates" ABSOLUTE)
file(WRITE "${WORK}/lawtext.ini" "[Layers]\nШаблоны=${templates}\n")
set(QUILLON_RUN_ENV ${QUILLON_RUN_ENV} "QUILLON_INI=${WORK}/lawtext.ini")
run(0 lawtext --database "${db}" edit 1 --select 3 --save --screenshot "${WORK}/editor.png")
if(NOT out STREQUAL "Текущий элемент: Пункт 1\nСнимок окна: ${WORK}/editor.png\nСохранено элементов: 0\n")
  message(FATAL_ERROR "unexpected edit:\n${out}")
endif()
file(SIZE "${WORK}/editor.png" size)
if(size LESS 5000)
  message(FATAL_ERROR "the editor's picture is ${size} bytes")
endif()
foreach(case "1;--select;99;в тексте нет элемента 99" "1;--select;x;ИД элемента — число: \"x\""
             "2;--select;1;у законопроекта 2 нет текста")
  list(GET case 0 bill)
  list(GET case 1 option)
  list(GET case 2 value)
  list(GET case 3 message)
  run(1 lawtext --database "${db}" edit ${bill} ${option} ${value})
  # (Qt's offscreen platform's own note about the window's size hints.)
  string(REPLACE "This plugin does not support propagateSizeHints()\n" "" err "${err}")
  expect_one_line_error("${message}")
endforeach()
# Without an action or a picture the window needs a screen.
run(1 lawtext --database "${db}" edit 1)
expect_one_line_error("нет дисплея")

# Words typed at the end of point 1 of part 1 and saved: that element alone is written, and the
# text read afresh holds them. The last article's heading is locked by the demo: typing into it is
# refused and nothing is saved.
run(0 lawtext --database "${db}" edit 1 --select 3 --type " (в новой редакции)" --save)
if(NOT out STREQUAL "Текущий элемент: Пункт 1\nСохранено элементов: 1\n")
  message(FATAL_ERROR "unexpected typing:\n${out}")
endif()
run(0 lawtext --database "${db}" show 1)
string(FIND "${out}" "    Пункт 1 — 1) общий объём доходов бюджета в сумме 1 250 000,0 тыс. рублей; (в новой редакции)\n    Пункт 2" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the typed words are not in the text:\n${out}")
endif()
set(before "${out}")
run(1 lawtext --database "${db}" edit 1 --select 8 --type " и другие" --save)
string(REPLACE "This plugin does not support propagateSizeHints()\n" "" err "${err}")
expect_one_line_error("Редактирование элемента заблокировано")
run(0 lawtext --database "${db}" show 1)
if(NOT out STREQUAL before)
  message(FATAL_ERROR "a refused edit changed the text:\n${out}")
endif()
