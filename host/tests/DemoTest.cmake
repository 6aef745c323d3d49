# End to end: the demo makes its database and metadata on the first run and saves a changed sum;
# a second run finds it. Unknown layers, unknown fields and files that are not databases give one
# line on stderr, a non-zero exit and leave the database and the files as they were.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")

run(0 demo --database "${db}")
if(NOT EXISTS "${db}")
  message(FATAL_ERROR "the demo did not create its database")
endif()
foreach(step "Создаю встроенную базу данных" "Запускаю менеджер слоёв" "записываю метаданные"
        "Сохраняю изменения" "было: 48200, стало: 49200" "сохранено: Сумма2025 = 49200"
        "свойство системы Демо.Бюджет = Бюджет района"
        "Записываю в настройки .*скрипт контроллера Демо.Удвоить"
        "Записываю в настройки .*скрипт контроллера Демо.ПослеОткрытия" "Итог = 42"
        "Записываю в настройки .*настраиваемый интерфейс «Перечисления»"
        "Регистрирую библиотеку форм [^\n]*liblayers.so в [^\n]*com-servers\n"
        "\n    Зарегистрирован velmar.TaxEnums {61426807-E252-446A-AAEE-9FC961637075} \\(Single\\)\n")
  if(NOT out MATCHES "${step}")
    message(FATAL_ERROR "the first run did not say '${step}':\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "Субсидии библиотекам +0801 0810100590 611|0801 0810100590 611 +Субсидии")
  message(FATAL_ERROR "the first run did not print the budget rows:\n${out}")
endif()
# The configured interface the demo stores: its structure and its two descriptions.
run(0 settings --database "${db}" list "Бюджет\\Объекты\\Интерфейсы")
foreach(value "СтруктураИнтерфейса \\(5\\)" "\nПеречисления \\(3\\) = <Interface>"
        "\nЗначения \\(3\\) = <Interface>")
  if(NOT out MATCHES "${value}")
    message(FATAL_ERROR "the settings lack the demo's interface '${value}':\n${out}")
  endif()
endforeach()

# The budget layer as the system describes it, nothing added by the test: the load gave it the
# system fields of its table, the metadata lists none of them.
file(WRITE "${WORK}/fields.py" [=[
import quillon

поля = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы").Description.Fields
for имя in ("RVersion", "ControlResult", "ControlMessage", "NaturalKey", "LockStatus", "ID",
            "LayerRef", "КБК"):
    args[1][имя] = 1 if поля.Find(имя) else 0
]=])
run(0 settings --database "${db}" put-script "Бюджет\\Проверка" Поля "${WORK}/fields.py")
run(0 script --database "${db}" "Бюджет\\Проверка" Поля)
if(NOT out STREQUAL "RVersion=1\nControlResult=1\nControlMessage=1\nNaturalKey=1\nLockStatus=1\nID=1\nLayerRef=1\nКБК=1\n")
  message(FATAL_ERROR "the budget layer lacks system fields:\n${out}\n${err}")
endif()

# The library of forms is in the store already (the test's own store of servers): it stays.
file(STRINGS "${WORK}/com-servers" registered REGEX "\tvelmar\\.")
list(LENGTH registered registered)
if(registered LESS 2)
  message(FATAL_ERROR "the demo left ${registered} forms of the library in the store")
endif()
run(0 demo --database "${db}")
if(out MATCHES "записываю метаданные" OR out MATCHES "Создаю встроенную" OR
   out MATCHES "Записываю в настройки" OR out MATCHES "Регистрирую библиотеку форм")
  message(FATAL_ERROR "the second run made the database or metadata again:\n${out}")
endif()
if(NOT out MATCHES "было: 49200, стало: 50200" OR NOT out MATCHES "сохранено: Сумма2025 = 50200")
  message(FATAL_ERROR "the second run did not find the saved change:\n${out}")
endif()

run(0 layers --database "${db}")
if(NOT out MATCHES "Демо.Бюджет.Расходы\n" OR NOT out MATCHES "Демо.Справочник.КБК\n")
  message(FATAL_ERROR "layers printed '${out}'")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Вид=2)
if(NOT out MATCHES "Ремонт дорог" OR out MATCHES "Субсидии" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "open with a restriction printed '${out}'")
endif()
# As the grid shows the line: captions, the code of the reference, the kind's name, sums with
# their groups and kopecks, the state by name; no identifiers or other system columns. With
# --all-columns: field names and stored values.
set(expected "КБК                  Наименование                    Вид          Сумма 2025  Сумма 2026  Сумма 2027  Значок    Состояние документа
-------------------  ------------------------------  -----------  ----------  ----------  ----------  --------  -------------------
0409 1210100010 244  Ремонт дорог местного значения  Капитальные  310 000,00  0,00        150 000,00  Внимание  Черновик
(строк: 1)
")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "open printed:\n${out}\nexpected:\n${expected}")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Вид=2 --all-columns)
if(NOT out MATCHES "^КодКБК +Наименование +Вид +Сумма2025 .* DocStateRef\n" OR
   NOT out MATCHES " 310000 +0 +150000 ")
  message(FATAL_ERROR "open --all-columns printed:\n${out}")
endif()
# The stored script controller connected to "ПослеОткрытияДанныхСлоя" of the budget layer ran once
# the rows were in: it read the layer's ID and its description's alias through the automation
# face and switched its edit mode off and on, and said so in the process log, not among the rows.
set(handled "Демо.ПослеОткрытия: слой [1-9][0-9]* Демо.Бюджет.Расходы EditMode 1 -> 0 -> 1\n")
# expect_logged_after_open(STATE): the one process log below STATE holds the script's line and
# the command printed nothing of it.
function(expect_logged_after_open state)
  file(GLOB logs "${state}/quillon/quillon-*.log")
  list(LENGTH logs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one process log in ${state}, found: ${logs}")
  endif()
  file(READ "${logs}" logged)
  if(NOT logged MATCHES "${handled}" OR out MATCHES "Демо.ПослеОткрытия" OR
     err MATCHES "Демо.ПослеОткрытия")
    message(FATAL_ERROR "the after-open script of the budget layer did not log its line:\n"
                        "log: ${logged}\nout: ${out}\nerr: ${err}")
  endif()
  file(REMOVE_RECURSE "${state}")
endfunction()
run_env(0 "XDG_STATE_HOME=${WORK}/state" -- open --database "${db}" Демо.Бюджет.Расходы Вид=2)
expect_logged_after_open("${WORK}/state")
# Its connection names the budget layer: the reference book opens without it.
run(0 open --database "${db}" Демо.Справочник.КБК)
if(out MATCHES "Демо.ПослеОткрытия" OR NOT out MATCHES "строк: 5")
  message(FATAL_ERROR "opening the reference book printed '${out}'")
endif()
# The book as its demo request would leave it: one row of each status, the missing source told.
run(0 request --database "${db}" show 1)
foreach(expected "[удалена] Код=0113 0110100190 244" "[без изменений] Код=0409 1210100010 244"
        "[изменена] Код=0702 0210100590 611 Наименование=Субсидии школам и гимназиям"
        "[добавлена] Код=0707 0410100590 612 Наименование=Субсидии на отдых детей"
        "[нет исходной записи] Код=0505 0910100190 244 Наименование=Прочие закупки товаров | Для изменений не удалось загрузить исходную запись!"
        "[без изменений] Код=0113 0110100190 242" "строк: 7")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "request show 1 printed without '${expected}':\n${out}")
  endif()
endforeach()
run(1 request --database "${db}" show 99)
run(0 open --database "${db}" Демо.Бюджет.Расходы "КБК.Код=0409 1210100010 244")
if(NOT out MATCHES "Ремонт дорог" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "open through the reference book printed '${out}'")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Сумма2026=49000.0 "Вид=1")
if(NOT out MATCHES "Субсидии библиотекам" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "open by a sum with a point printed '${out}'")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Сумма2025=50200)
if(NOT out MATCHES "Субсидии библиотекам" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "open by the saved sum printed '${out}'")
endif()

# A stored pipeline definition runs by name with the parameters of the command line.
run(0 run --database "${db}" Демо.Конвейер Сумма=21 Имя=Анна)
if(NOT out STREQUAL "Сумма=21\nИмя=Анна\n")
  message(FATAL_ERROR "run printed '${out}'")
endif()
# A stored pipeline whose steps are object paths and a script controller: its script is in the
# settings beside the database, where the demo stored it.
run(0 run --database "${db}" Демо.Удвоение Сумма=21)
if(NOT out STREQUAL "Сумма=21\nИтог=42\n")
  message(FATAL_ERROR "the pipeline printed '${out}'")
endif()
if(NOT EXISTS "${WORK}/demo/quillon.settings.xml")
  message(FATAL_ERROR "the demo did not store its script beside the database")
endif()
# A stored script run by name over a nested parameter set.
set(script_path "Путь=%root%\\Объекты\\Контроллеры\\Демо")
run(0 run --database "${db}" Платформа.ВыполнитьАБЛ "${script_path}" Узел=Удвоить
    Параметры.Значение=5)
if(NOT out MATCHES "\nПараметры.Значение=5\nПараметры.Результат=10\n$")
  message(FATAL_ERROR "the script run printed '${out}'")
endif()
# The workplace looks for scripts below its own root ("УРМ"), where the demo stored none: chosen
# by the switch or by the ini key.
file(WRITE "${WORK}/workplace.ini" "[Layers]\nWorkplace=1\n")
file(WRITE "${WORK}/plain.ini" "[Layers]\n")
foreach(way "QUILLON_INI=${WORK}/plain.ini;--;--workplace" "QUILLON_INI=${WORK}/workplace.ini;--")
  run_env(1 ${way} run --database "${db}" Платформа.ВыполнитьАБЛ "${script_path}" Узел=Удвоить
          Параметры.Значение=5)
  expect_one_line_error("УРМ.Объекты.Контроллеры.Демо.Удвоить")
endforeach()
# The after-open script of the budget layer is stored below the workplace's root too.
run_env(0 "QUILLON_INI=${WORK}/plain.ini" "XDG_STATE_HOME=${WORK}/state" -- --workplace open
        --database "${db}" Демо.Бюджет.Расходы Вид=2)
expect_logged_after_open("${WORK}/state")
run_env(0 "QUILLON_INI=${WORK}/plain.ini" -- --workplace layers --database "${db}")
if(NOT out MATCHES "Демо.Бюджет.Расходы\n")
  message(FATAL_ERROR "layers in the workplace printed '${out}'")
endif()

# The demo's document workflow as a new user meets it: states, jumps "start -> final" and the
# actions in button order; an unknown scheme is one line.
run(0 workflow --database "${db}" Демо.Согласование)
set(shown "${out}")
set(expected "Схема: Демо.Согласование
Состояния:
  Черновик
  На рассмотрении
  Утверждён
  Отклонён
Переходы:
  Отправка: Черновик -> На рассмотрении
  Утверждение: На рассмотрении -> Утверждён
  Отклонение: На рассмотрении -> Отклонён
  Возврат: Отклонён -> На рассмотрении
Действия:
  Отправить: Отправка (Черновик -> На рассмотрении)
  Утвердить: Утверждение (На рассмотрении -> Утверждён)
  Отклонить: Отклонение (На рассмотрении -> Отклонён)
  Вернуть: Возврат (Отклонён -> На рассмотрении)
")
if(NOT shown STREQUAL expected)
  message(FATAL_ERROR "workflow printed:\n${out}")
endif()
run(1 workflow --database "${db}" Нет)
expect_one_line_error("Схема состояний под названием Нет отсутствует")
run(1 workflow --database "${db}")
expect_one_line_error("укажите название схемы документооборота")

# The demo's filter-parameter collection: its parameters with captions and value types,
# made by their kinds through the registry, each initialised by its kind: the operator children
# with their default operators, one check child per kind of expenditure.
run(0 params --database "${db}" Демо.Параметры.Расходы)
set(expected "Коллекция: Демо.Параметры.Расходы
$Layer.Наименование  Название: Наименование  ТипЗначения: строка  Значение: (нет)  СостояниеЧек: 0
  $Layer.Наименование.Ограничение  Название: Тип ограничения  ТипЗначения: строка  Значение: containing  СостояниеЧек: 0
$Layer.Вид  Название: Вид расходов  ТипЗначения: строка  Значение: (нет)  СостояниеЧек: 0
  $Layer.Вид.Текущие  Название: Текущие  ТипЗначения: флаг  Значение: 1  СостояниеЧек: 0
  $Layer.Вид.Капитальные  Название: Капитальные  ТипЗначения: флаг  Значение: 2  СостояниеЧек: 0
$Layer.Сумма2025  Название: Сумма 2025  ТипЗначения: вещественное  Значение: (нет)  СостояниеЧек: 0
  $Layer.Сумма2025.Ограничение  Название: Тип ограничения  ТипЗначения: строка  Значение: =  СостояниеЧек: 0
$Layer.КБК  Название: КБК  ТипЗначения: целое  Значение: (нет)  СостояниеЧек: 0
  $Layer.КБК.Ограничение  Название: Тип ограничения  ТипЗначения: строка  Значение: =  СостояниеЧек: 0
")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "params printed:\n${out}")
endif()

# A move as a new user makes it: a draft line is sent for review and saved with its history row,
# which names the demo user the account works as; the same action again finds no jump, exit 1.
# The state's stored ID is a system column: shown with --all-columns only.
run(0 open --database "${db}" Платформа.Состояния.СостоянияДокументов Название=Черновик)
if(out MATCHES "LayerRef" OR NOT out MATCHES "^ИД +Название +" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "the states without their system columns:\n${out}")
endif()
run(0 open --database "${db}" Платформа.Состояния.СостоянияДокументов Название=Черновик
    --all-columns)
string(REGEX MATCH "\n([0-9]+) +[0-9]+ +[0-9]+ +Черновик " found "${out}")
set(draft "${CMAKE_MATCH_1}")
if(NOT out MATCHES "^ID +LayerRef " OR draft STREQUAL "")
  message(FATAL_ERROR "the states with their system columns:\n${out}")
endif()
run(0 add --database "${db}" Демо.Бюджет.Расходы Наименование=Отправляемая Вид=1 DocStateRef=${draft})
string(REGEX MATCH "ID=([0-9]+)" found "${out}")
set(line "${CMAKE_MATCH_1}")
# The line is named as its grid shows it; conditions choosing several lines are refused.
run(1 action --database "${db}" Демо.Бюджет.Расходы Вид=1 Отправить)
if(NOT err MATCHES "^quillon: условию Вид=1 отвечают записей: [2-9]; укажите одну\n$")
  message(FATAL_ERROR "an action on several lines:\n${out}\n${err}")
endif()
run(1 action --database "${db}" Демо.Бюджет.Расходы Наименование=Нет Отправить)
expect_one_line_error("в слое \"Демо.Бюджет.Расходы\" нет записи Наименование=Нет")
run(0 action --database "${db}" Демо.Бюджет.Расходы Наименование=Отправляемая Отправить)
if(NOT out STREQUAL "Наименование=Отправляемая: Черновик -> На рассмотрении (Отправка)\n")
  message(FATAL_ERROR "action printed:\n${out}\n${err}")
endif()
run(0 open --database "${db}" Платформа.Состояния.ИсторияПереходов)
if(NOT out MATCHES "Черновик +На рассмотрении +SYSDBA" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "the history of the move:\n${out}")
endif()
# The line itself shows its new state by name.
run(0 open --database "${db}" Демо.Бюджет.Расходы ID=${line})
if(NOT out MATCHES "Состояние документа" OR NOT out MATCHES "Отправляемая[^\n]* На рассмотрении"
   OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "the sent line:\n${out}")
endif()
# The errors window shows why (drawn into a PNG), and is cancelled.
run(1 action --database "${db}" Демо.Бюджет.Расходы ID=${line} Отправить
    --screenshot "${WORK}/errors.png")
if(NOT err MATCHES "quillon: Не доступен ни один переход\n" OR NOT out MATCHES "Снимок записан"
   OR NOT EXISTS "${WORK}/errors.png")
  message(FATAL_ERROR "the errors window of a refused action:\n${out}\n${err}")
endif()
run(0 open --database "${db}" Платформа.Состояния.ИсторияПереходов)
if(NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "a refused action wrote history:\n${out}")
endif()

run(1 run --database "${db}" Нет.Такого.Контроллера Сумма=1)
expect_one_line_error("Нет.Такого.Контроллера")
run(1 run --database "${db}" Демо.Конвейер Сумма)
expect_one_line_error("параметр без значения")

# Errors: nothing may be written. The server touches its own header on every attach, so the
# database is compared by what it holds: the layers and every row of the budget.
run(0 layers --database "${db}")
set(before "${out}")
run(0 open --database "${db}" Демо.Бюджет.Расходы)
string(APPEND before "${out}")
run(1 open --database "${db}" Нет.Такого.Слоя)
expect_one_line_error("слой \"Нет.Такого.Слоя\" не найден")
run(1 open --database "${db}" Демо.Бюджет.Расходы НетПоля=1)
expect_one_line_error("нет поля \"НетПоля\"")
run(1 open --database "${db}" Демо.Бюджет.Расходы КБК.НетПоля=1)
expect_one_line_error("НетПоля")
run(1 open --database "${db}" Демо.Бюджет.Расходы Вид)
expect_one_line_error("ограничение без значения")
run(1 params --database "${db}" Нет)
expect_one_line_error("Коллекция параметров не найдена: Нет")
# Values that do not fit: one line naming the field and the value, exit 1, nothing written.
# Items: command, alias, the value, what the line says.
foreach(case
    "open|Демо.Бюджет.Расходы|Вид=abc|значение ограничения не подходит к полю: Вид=abc"
    "open|Демо.Бюджет.Расходы|КБК.ID=abc|значение ограничения не подходит к полю: КБК.ID=abc"
    "add|Демо.Бюджет.Расходы|Вид=7|значение 7 поля \"Вид\" не входит в перечисление \"Вид расходов\""
    "add|Демо.Бюджет.Расходы|КБК=987654321|значение 987654321 поля \"КБК\" не найдено в справочнике \"Демо.Справочник.КБК\"")
  string(REPLACE "|" ";" items "${case}")
  list(GET items 0 command)
  list(GET items 1 alias)
  list(GET items 2 value)
  list(GET items 3 says)
  run(1 ${command} --database "${db}" ${alias} Наименование=Плохая ${value})
  expect_one_line_error("${says}")
endforeach()
run(0 layers --database "${db}")
set(after "${out}")
run(0 open --database "${db}" Демо.Бюджет.Расходы)
string(APPEND after "${out}")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a refused command changed the database")
endif()

# "--database=PATH" is "--database PATH".
run(0 open "--database=${db}" Демо.Бюджет.Расходы Вид=2)
if(NOT out MATCHES "Ремонт дорог" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "open with --database=PATH printed '${out}'")
endif()
# An output that is an object is shown by what it is.
run(0 run --database "${db}" Платформа.СоздатьПараметрыКом)
if(NOT out MATCHES "^Результат=\\(объект [A-Za-z]+\\)\n$")
  message(FATAL_ERROR "an object output printed '${out}'")
endif()
# A code of the reference book is its natural key: whatever "add" restricts its open to, the key
# is unique among every row of the book.
run(0 add --database "${db}" Демо.Справочник.КБК "Код=0888 1" Наименование=Первая)
run(1 add --database "${db}" Демо.Справочник.КБК "Код=0888 1" Наименование=Вторая)
if(NOT err MATCHES "^quillon: .*Нарушена уникальность натурального ключа")
  message(FATAL_ERROR "the second record of one code was not refused: '${err}'")
endif()
run(0 open --database "${db}" Демо.Справочник.КБК "Код=0888 1")
if(NOT out MATCHES "Первая" OR out MATCHES "Вторая" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "one row of the code was to be stored:\n${out}")
endif()
# A text field's value is the text written: "0888" is no number 888.
run(0 add --database "${db}" Демо.Справочник.КБК Код=0888 Наименование=Нулевой)
foreach(case "Код=0888|\n0888 +Нулевой\n.*строк: 1" "Код=888|строк: 0" "Код=08880|строк: 0")
  string(REPLACE "|" ";" items "${case}")
  list(GET items 0 restriction)
  list(GET items 1 expected)
  run(0 open --database "${db}" Демо.Справочник.КБК ${restriction})
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "open Демо.Справочник.КБК ${restriction} printed:\n${out}")
  endif()
endforeach()

# Paths as users have them. A folder with Cyrillic letters is a path like any other, whatever the
# locale ("C" knows no letter beyond ASCII).
file(MAKE_DIRECTORY "${WORK}/Базы данных")
file(COPY_FILE "${db}" "${WORK}/Базы данных/бюджет.fdb")
foreach(locale "C" "C.UTF-8")
  run_env(0 "LC_ALL=${locale}" -- layers --database "${WORK}/Базы данных/бюджет.fdb")
  if(NOT out MATCHES "Демо.Бюджет.Расходы\n")
    message(FATAL_ERROR "layers of a Cyrillic path under LC_ALL=${locale}:\n${out}\n${err}")
  endif()
endforeach()
# A name with a terminal's escape and a line break is shown with both made visible, on one line.
string(ASCII 27 escape)
set(strange "${WORK}/a${escape}[2J\nb.fdb")
file(WRITE "${strange}" "это не база данных\n")
run(1 layers --database "${strange}")
expect_one_line_error("\"${WORK}/a\\\\x1b\\[2J\\\\nb.fdb\" не является базой данных")
# A database the user may not read is said to be so, with its owner and permissions.
file(COPY_FILE "${db}" "${WORK}/closed.fdb")
file(CHMOD "${WORK}/closed.fdb" PERMISSIONS OWNER_READ OWNER_WRITE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid EQUAL 0)
  # The file is root's; the program runs as nobody, who may not read it.
  execute_process(COMMAND setpriv --reuid=65534 --regid=65534 --clear-groups env
                          "HOME=${WORK}" "XDG_STATE_HOME=${WORK}/nobody" "${QUILLON}" layers
                          --database "${WORK}/closed.fdb"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(reader "nobody")
else()
  file(CHMOD "${WORK}/closed.fdb" PERMISSIONS OWNER_WRITE)
  execute_process(COMMAND "${QUILLON}" layers --database "${WORK}/closed.fdb"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  execute_process(COMMAND id -un OUTPUT_VARIABLE reader OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "an unreadable database: exit ${rc}\n${out}\n${err}")
endif()
expect_one_line_error("файл базы данных \"${WORK}/closed.fdb\" не открывается \\(нет прав на чтение\\): права файла [r-]w-------, владелец [^,]+, программа работает как ${reader}; попросите владельца")
file(WRITE "${WORK}/notes.txt" "это не база данных\n")
foreach(command "open;Демо.Бюджет.Расходы" "layers" "demo")
  run(1 ${command} --database "${WORK}/notes.txt")
  expect_one_line_error("\"${WORK}/notes.txt\" не является базой данных")
endforeach()
# A file that starts like a database header but holds none is refused by the server.
string(ASCII 1 header)
string(REPEAT "x" 8191 filler)
file(WRITE "${WORK}/fake.fdb" "${header}${filler}")
run(1 open --database "${WORK}/fake.fdb" Демо.Бюджет.Расходы)
expect_one_line_error("\"${WORK}/fake.fdb\" не является базой данных")
file(SIZE "${WORK}/fake.fdb" size)
if(NOT size EQUAL 8192)
  message(FATAL_ERROR "a refused command changed the file that is not a database")
endif()
file(READ "${WORK}/notes.txt" text)
if(NOT text STREQUAL "это не база данных\n")
  message(FATAL_ERROR "a refused command wrote into the file that is not a database")
endif()
run(1 layers --database "${WORK}/missing.fdb")
expect_one_line_error("не найдена")
if(EXISTS "${WORK}/missing.fdb")
  message(FATAL_ERROR "layers created a database")
endif()

# A lock folder named by FIREBIRD_LOCK must be the user's own as much as the default one: one the
# user owns loses the access of others, one of another user is refused in one line.
set(locks "${WORK}/locks")
file(MAKE_DIRECTORY "${locks}")
file(CHMOD "${locks}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
run_env(0 "FIREBIRD_LOCK=${locks}" -- layers --database "${db}")
execute_process(COMMAND stat -c %a "${locks}" OUTPUT_VARIABLE mode
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "700")
  message(FATAL_ERROR "the named lock folder kept mode ${mode}")
endif()
set(foreign "${WORK}/foreign-locks")
file(MAKE_DIRECTORY "${foreign}")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
math(EXPR other "${uid} + 4242")
# Only root can give a folder to another user; others have checked their own folder above.
execute_process(COMMAND chown ${other} "${foreign}" RESULT_VARIABLE given)
if(given EQUAL 0)
  run_env(1 "FIREBIRD_LOCK=${foreign}" -- layers --database "${db}")
  expect_one_line_error("\"${foreign}\" принадлежит другому пользователю")
endif()

# The import scheme of the demo: its generator without a layer names its class; the demo script
# generates the scheme's controller, which runs the two parities' controllers in "Порядок" order
# in one unit of work (the totals' row counts the lines' row before it). When the second parity
# fails, the first one's row is rolled back with it and the error names the failing controller.
run(1 run --database "${db}" Платформа.Импорт.СгенерироватьКонтроллерИмпортаДляСхемы)
expect_one_line_error("TGenerateImport4Scheme: не задан обязательный параметр \"СлойСхемИмпорта\"")
run(0 script --database "${db}" "Бюджет\\Объекты\\Контроллеры\\Демо" ИмпортРасходовГенерация)
if(NOT out MATCHES "ПерваяСтрока=# РасходыКонтроллер\\(Параметры\\): ")
  message(FATAL_ERROR "the generation printed:\n${out}\n${err}")
endif()
run(0 run --database "${db}" Демо.Импорт.РасходыКонтроллер Метка=1)
if(NOT out STREQUAL "Метка=1\n")
  message(FATAL_ERROR "the scheme's controller printed:\n${out}\n${err}")
endif()
run(0 open --database "${db}" Демо.Импорт.Приемник --all-columns)
if(NOT out MATCHES "Строки +100\n" OR NOT out MATCHES "Итоги +1\n" OR NOT out MATCHES "строк: 2")
  message(FATAL_ERROR "the receiver holds:\n${out}")
endif()
file(WRITE "${WORK}/fails.py" "raise RuntimeError('итоги не сходятся')\n")
run(0 settings --database "${db}" put-script
    "Бюджет\\Объекты\\Контроллеры\\Демо\\Импорт\\Расходы" ИтогиКонтроллер "${WORK}/fails.py")
run(1 run --database "${db}" Демо.Импорт.РасходыКонтроллер Метка=2)
if(NOT err MATCHES "итоги не сходятся" OR NOT err MATCHES "ИтогиКонтроллер")
  message(FATAL_ERROR "the failed import reported:\n${err}")
endif()
run(0 open --database "${db}" Демо.Импорт.Приемник --all-columns)
if(NOT out MATCHES "строк: 2")
  message(FATAL_ERROR "the failed import left rows behind:\n${out}")
endif()

# The demo scheme as a script reads it: its parities in "Порядок" order, and the items of the
# library's plain lists (schemes, parities in the scheme) with the members of their own types.
file(WRITE "${WORK}/import.py" [=[
и = Import.Импорт()
с = и.СхемаПоИмени("Демо.Импорт.Расходы")
args[1]["Соответствия"] = ", ".join(п.Имя for п in с.Соответствия)
args[1]["ВСхеме"] = ", ".join(f"{в.Порядок} {в.ИмяСоответствия}" for в in с.СоответствияВСхеме)
args[1]["Схемы"] = ", ".join(f"{repr(х)} {х.Имя}" for х in и.СхемыИмпорта())
]=])
run(0 settings --database "${db}" put-script "Бюджет\\Проверка" Импорт "${WORK}/import.py")
run(0 script --database "${db}" "Бюджет\\Проверка" Импорт)
string(CONCAT expected "Соответствия=Демо.Импорт.Расходы.Строки, Демо.Импорт.Расходы.Итоги\n"
       "ВСхеме=1 Демо.Импорт.Расходы.Строки, 2 Демо.Импорт.Расходы.Итоги\n"
       "Схемы=<quillon.Object Import.СхемаИмпорта> Демо.Импорт.Расходы\n")
if(NOT out STREQUAL "${expected}")
  message(FATAL_ERROR "the demo scheme reads in a script as:\n${out}\n${err}")
endif()

# Without a database named: the default embedded database in the user's data folder, made on the
# first run; the second run finds the sum the first one saved.
set(data "${WORK}/data")
set(default_db "${data}/quillon/quillon.fdb")
run_env(0 "XDG_DATA_HOME=${data}" --unset=QUILLON_DATABASE -- demo)
if(NOT out MATCHES "Создаю встроенную базу данных ${default_db}" OR NOT EXISTS "${default_db}")
  message(FATAL_ERROR "the demo did not make the default database:\n${out}")
endif()
run_env(0 "XDG_DATA_HOME=${data}" --unset=QUILLON_DATABASE -- demo)
if(NOT out MATCHES "было: 49200, стало: 50200" OR out MATCHES "Создаю встроенную")
  message(FATAL_ERROR "the second run did not find the saved sum:\n${out}")
endif()
run_env(0 "XDG_DATA_HOME=${data}" --unset=QUILLON_DATABASE -- run Демо.Удвоение Сумма=4)
if(NOT out STREQUAL "Сумма=4\nИтог=8\n")
  message(FATAL_ERROR "the pipeline on the default database printed '${out}'")
endif()
# The descriptions of layers and of their fields open over their own tables (Layers and
# LayerFields, which have no "LayerRef"), and rows added to them are written there.
run(0 open --database "${db}" Платформа.Слои.ОписанияСлоев)
if(NOT out MATCHES "Расходы бюджета +Демо.Бюджет.Расходы +LayerData")
  message(FATAL_ERROR "the layer descriptions did not list the budget layer:\n${out}")
endif()
run(0 open --database "${db}" Платформа.Слои.ОписанияПолей)
if(NOT out MATCHES "Сумма2025")
  message(FATAL_ERROR "the field descriptions did not list the budget's fields:\n${out}")
endif()
run(0 add --database "${db}" Платформа.Слои.ОписанияСлоев Наименование=Описанный
    АлиасСлоя=Демо.Описанный ТаблицаБД=LayerData)
if(NOT out MATCHES "ID=([0-9]+)")
  message(FATAL_ERROR "adding a layer description printed no ID:\n${out}")
endif()
set(described "${CMAKE_MATCH_1}")
run(0 add --database "${db}" Платформа.Слои.ОписанияПолей СлойИД=${described} ИмяПоля=Описанное
    ИмяПоляБД=INTFIELD00 ТипПоля=1 РольПоля=2)
run(0 layers --database "${db}")
if(NOT out MATCHES "Демо.Описанный")
  message(FATAL_ERROR "the added description is not a layer of the database:\n${out}")
endif()
run(0 open --database "${db}" Платформа.Слои.ОписанияПолей СлойИД=${described})
if(NOT out MATCHES "Описанное" OR NOT out MATCHES "строк: 1\\)")
  message(FATAL_ERROR "the added field description was not read back:\n${out}")
endif()
# Neither row went into the table of layer data: the new layer has no rows.
run(0 open --database "${db}" Демо.Описанный)
if(NOT out MATCHES "строк: 0\\)")
  message(FATAL_ERROR "the new layer has rows of its own:\n${out}")
endif()
# The designer over the budget layer: each field with its column, type and role, the captions
# the grid shows and the properties locked for its role and type.
run(0 designer --database "${db}" Демо.Бюджет.Расходы)
if(NOT out MATCHES "^Слой Демо.Бюджет.Расходы, таблица LayerData\n"
   OR NOT out MATCHES "\nСумма2025: ИмяПоляБД FLOATFIELD00, тип 4 \"Сумма\", роль \"Параметр\""
   OR NOT out MATCHES "\nКБК: ИмяПоляБД INTFIELD00, тип 13 \"Запись слоя\", роль \"Ключ\"[^\n]*; закрыто: [^\n]*Маска"
   OR out MATCHES "Изменения не сохранены")
  message(FATAL_ERROR "the designer did not show the budget's fields:\n${out}")
endif()
# A new row whose DB column is chosen from the list gets the column's type; nothing is saved.
run(0 designer --database "${db}" Демо.Бюджет.Расходы --add Новое --set Новое.ИмяПоляБД=INTFIELD05)
if(NOT out MATCHES "\nНовое: ИмяПоляБД INTFIELD05, тип 1 \"Целое\""
   OR NOT out MATCHES "\nИзменения не сохранены\n$")
  message(FATAL_ERROR "the designer did not take the new row:\n${out}")
endif()
# The same rows drawn as the designer's field grid (a PNG, through the window plug-in).
run(0 designer --database "${db}" Демо.Бюджет.Расходы --add Новое --set Новое.ИмяПоляБД=INTFIELD05
    --screenshot "${WORK}/designer.png")
if(NOT out MATCHES "Снимок записан" OR NOT out MATCHES "Новое" OR NOT EXISTS "${WORK}/designer.png")
  message(FATAL_ERROR "the designer's field grid was not drawn:\n${out}\n${err}")
endif()
run(0 designer --database "${db}" Демо.Бюджет.Расходы)
if(out MATCHES "Новое")
  message(FATAL_ERROR "the designer saved its new row:\n${out}")
endif()
# A property locked for the row's type is refused as the grid refuses it.
run(1 designer --database "${db}" Демо.Бюджет.Расходы --set КБК.Маска=000)
if(NOT err STREQUAL "КБК.Маска закрыто\n" OR NOT out STREQUAL "")
  message(FATAL_ERROR "the designer did not refuse a locked property:\n${out}\n${err}")
endif()
# The checks a save of the description runs first: equal natural-key positions are refused.
run(0 designer --database "${db}" Демо.Бюджет.Расходы --check)
if(NOT out MATCHES "\nНатуральные ключи: верно\n$")
  message(FATAL_ERROR "the designer's check did not pass the demo's keys:\n${out}\n${err}")
endif()
run(1 designer --database "${db}" Демо.Бюджет.Расходы --set Сумма2025.НатуральныйКлюч=1
    --set Вид.НатуральныйКлюч=1 --check)
if(NOT out MATCHES "одинаковые натуральные ключи!\n$")
  message(FATAL_ERROR "the designer's check took equal natural keys:\n${out}\n${err}")
endif()
# The editors of a field row's properties drawn over the row: the natural-key order and the
# formula editor.
foreach(edited КодКБК.НатуральныйКлюч Сумма2025.Формула)
  run(0 designer --database "${db}" Демо.Бюджет.Расходы --edit ${edited}
      --screenshot "${WORK}/editor.png")
  if(NOT out MATCHES "Снимок записан" OR NOT EXISTS "${WORK}/editor.png")
    message(FATAL_ERROR "the designer's editor of ${edited} was not drawn:\n${out}\n${err}")
  endif()
  file(REMOVE "${WORK}/editor.png")
endforeach()
# The link editor over the budget layer: its reference to the КБК book with the field it brings
# along; the default fields of that link added unsaved; the editor's window drawn.
run(0 designer --database "${db}" Демо.Бюджет.Расходы --links)
if(NOT out MATCHES "^КБК: Объект, алиас Демо.Справочник.КБК, фильтр —\n  Ключ: КодКБК ← Код\n")
  message(FATAL_ERROR "the designer did not list the budget's links:\n${out}\n${err}")
endif()
run(0 designer --database "${db}" Демо.Бюджет.Расходы --links --default КБК)
if(NOT out MATCHES "\n  Ключ: КодКБК ← Код\n" OR NOT out MATCHES "\nИзменения не сохранены\n$")
  message(FATAL_ERROR "the designer did not add the link's default fields:\n${out}\n${err}")
endif()
run(0 designer --database "${db}" Демо.Бюджет.Расходы --links --screenshot "${WORK}/links.png")
if(NOT out MATCHES "Снимок записан" OR NOT EXISTS "${WORK}/links.png")
  message(FATAL_ERROR "the link editor was not drawn:\n${out}\n${err}")
endif()
run(1 run --database "${db}" Платформа.Слои.Интерфейс.РедакторСсылок АлиасСлоя=Нет.Такого)
if(NOT err MATCHES "quillon: TLayersLinkEditor: Не удалось найти слой с алиасом Нет.Такого\n")
  message(FATAL_ERROR "the link editor took an unknown alias:\n${out}\n${err}")
endif()
# A field's stored values move to a free column together with its description, and back.
run(0 designer --database "${db}" move Демо.Бюджет.Расходы Сумма2025=FLOATFIELD09)
if(NOT out MATCHES "^Демо.Бюджет.Расходы: перенесено строк [1-9][0-9]*\nОписание сохранено\n$")
  message(FATAL_ERROR "the designer did not move the field:\n${out}\n${err}")
endif()
run(0 designer --database "${db}" Демо.Бюджет.Расходы)
if(NOT out MATCHES "\nСумма2025: ИмяПоляБД FLOATFIELD09,")
  message(FATAL_ERROR "the moved field is not on its new column:\n${out}")
endif()
run(1 designer --database "${db}" move Демо.Бюджет.Расходы Сумма2026=FLOATFIELD09)
expect_one_line_error("Поле БД FLOATFIELD09 используется в нескольких полях слоя:")
run(0 designer --database "${db}" move Демо.Бюджет.Расходы Сумма2025=FLOATFIELD00)
run(0 designer --database "${db}" Демо.Бюджет.Расходы)
if(NOT out MATCHES "\nСумма2025: ИмяПоляБД FLOATFIELD00,")
  message(FATAL_ERROR "the field did not move back:\n${out}")
endif()
run(1 designer --database "${db}" Демо.Нет)
expect_one_line_error("Не найдено описание слоя Демо.Нет")
# Without XDG_DATA_HOME the data folder is ~/.local/share; the other commands never make it.
run_env(1 "HOME=${WORK}/home" --unset=XDG_DATA_HOME --unset=QUILLON_DATABASE -- layers)
expect_one_line_error("\"${WORK}/home/.local/share/quillon/quillon.fdb\" не найдена")
# The demo's script controllers as settings files: the node to one file that loads into fresh
# settings; one controller to its own file below the export folder the system property names;
# without a file named, the save dialog is drawn into a PNG and cancelled, writing nothing.
set(node "Бюджет\\Объекты\\Контроллеры")
run(0 settings --database "${db}" export "${node}" "${WORK}/ctl.xml")
if(NOT out STREQUAL "Выгружено узлов: 1 в ${WORK}/ctl.xml\n")
  message(FATAL_ERROR "settings export printed '${out}'")
endif()
# scripts/install-deps.sh installs xmllint.
find_program(XMLLINT xmllint REQUIRED)
execute_process(COMMAND "${XMLLINT}" --noout "${WORK}/ctl.xml" RESULT_VARIABLE rc
                ERROR_VARIABLE lint)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xmllint refuses the settings file:\n${lint}")
endif()
run(0 settings --settings "${WORK}/fresh.settings.xml" import "${WORK}/ctl.xml")
if(NOT out MATCHES "^Настройки загружены из ${WORK}/ctl.xml в ")
  message(FATAL_ERROR "settings import printed '${out}'")
endif()
run(0 settings --settings "${WORK}/fresh.settings.xml" get "${node}\\Демо" Удвоить)
if(NOT out MATCHES "# Демо.Удвоить: Результат = Значение \\* 2")
  message(FATAL_ERROR "the imported script reads '${out}'")
endif()
run(0 add --database "${db}" Платформа.Свойства
    Ключ=Платформа.Разработка.ПутьЭкспортаОписанийКомпонентов "Значение=${WORK}/abl")
run(0 run --database "${db}" Платформа.Контроллеры.ВыгрузитьАБЛКонтроллеры
    ИмяКонтроллера=Демо.Удвоить)
# The demo's block "Демо" gives its controllers a folder tree of their own.
if(NOT EXISTS "${WORK}/abl/Демо/АБЛ/Контроллеры/Демо/Удвоить.xml")
  message(FATAL_ERROR "the script controller was not written:\n${out}\n${err}")
endif()
run(0 run --database "${db}" Платформа.ВыгрузитьУзелРеестра "Узел=${node}"
    --screenshot "${WORK}/save.png")
if(NOT out MATCHES "Снимок записан" OR NOT EXISTS "${WORK}/save.png")
  message(FATAL_ERROR "the save dialog was not drawn:\n${out}\n${err}")
endif()
# The folder dialog answers "Путь" from the system property without a dialog, and nothing for
# another parameter; the file dialog is drawn into a PNG and cancelled.
set(property "ПутьКПараметрам=Платформа.Разработка.ПутьЭкспортаОписанийКомпонентов")
run(0 run --database "${db}" Платформа.ФайловаяСистема.ДиалогВыбораКаталога ИмяПараметра=Путь
    "${property}")
if(NOT out MATCHES "\nРезультат=${WORK}/abl\n")
  message(FATAL_ERROR "the folder of the property was not answered:\n${out}")
endif()
run(0 run --database "${db}" Платформа.ФайловаяСистема.ДиалогВыбораКаталога
    ИмяПараметра=ИмяКорневогоЭлемента "${property}")
if(out MATCHES "Результат")
  message(FATAL_ERROR "another parameter was answered:\n${out}")
endif()
run(0 run --database "${db}" Платформа.ФайловаяСистема.ДиалогВыбораФайла "Заголовок=Выбор файла"
    Мультивыбор=1 --screenshot "${WORK}/open.png")
if(NOT out MATCHES "\nРезультат=\n" OR NOT EXISTS "${WORK}/open.png")
  message(FATAL_ERROR "the file dialog was not drawn:\n${out}\n${err}")
endif()

# An edit recorded as a row of an operation: the layer keeps its old sum, the operation's rows
# show the new one, applied over the layer and listed by the operation.
set(expenses Демо.Поправки.Расходы)
set(schools "КБК.Код=0702 0210100590 611")
run(0 amendments --database "${db}" record ${expenses} 3 "${schools}" Сумма=150)
if(NOT out MATCHES "^ID=[0-9]+, UpdateStatus=1, UpdateGroupIndex=3, КБК=[0-9]+, Сумма=150, ")
  message(FATAL_ERROR "the recorded row was not printed:\n${out}\n${err}")
endif()
run(0 open --database "${db}" ${expenses} "${schools}")
if(NOT out MATCHES "0702 0210100590 611 +125 000,00")
  message(FATAL_ERROR "the layer lost its old sum:\n${out}")
endif()
run(0 amendments --database "${db}" apply ${expenses} 3)
if(NOT out MATCHES "0702 0210100590 611 +150,00 +130 000,00 +134 500,00 +1 +3\n")
  message(FATAL_ERROR "the applied operation did not show the new sum:\n${out}")
endif()
run(0 amendments --database "${db}" rows ${expenses} --operation 3)
if(NOT out MATCHES "0702 0210100590 611 +150,00" OR NOT out MATCHES "\\(строк: 1\\)")
  message(FATAL_ERROR "the operation's rows lack the new row:\n${out}")
endif()
run(1 amendments --database "${db}" record ${expenses} 3 "${schools}")
if(NOT err MATCHES "укажите новые значения")
  message(FATAL_ERROR "a record without values was not refused:\n${err}")
endif()
# The accepted amendment applied through the handlers of its operations' types: the equipment
# line raised by 10 %, the new line added by a relative change; the layer keeps its stored sums.
run(0 amendments --database "${db}" apply ${expenses} --amendments 1)
if(NOT out MATCHES "0113 0110100190 242 +30 250,00 +30 250,00 +30 800,00 +Закупка по новому коду"
   OR NOT out MATCHES "0113 0110100190 244 +12 000,50 +12 500,25 +13 000,00")
  message(FATAL_ERROR "the amendment was not applied by its operations' types:\n${out}")
endif()
run(0 open --database "${db}" ${expenses})
if(NOT out MATCHES "0113 0110100190 242 +27 500,00 +27 500,00 +28 000,00"
   OR out MATCHES "0113 0110100190 244")
  message(FATAL_ERROR "the layer lost its stored sums:\n${out}")
endif()
run(1 amendments --database "${db}" apply ${expenses} --amendments 1 --requests 2)
if(NOT err MATCHES "либо --amendments, либо --requests")
  message(FATAL_ERROR "both lists were not refused:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
