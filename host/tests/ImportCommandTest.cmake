# Exchange documents imported as a new user imports them: the demo's documents exported, one sum
# edited in the file and imported back (one document changed, shown by `open`); a broken file and
# a reference to a code the book lacks refused with nothing saved; a documents file written by an
# outside program (its own attribute order, Windows-1251, a line break inside a reference) changes
# nothing of what it restates.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(db "${WORK}/quillon.fdb")
demo_copy("${db}")
run(0 export --database "${db}" Демо.Обмен.Документы --to "${WORK}/docs.xml")

# edit(FROM TO PYTHON): TO is FROM (Windows-1251) changed by the Python statement on `text`.
function(edit from to statement)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" -c "
import re, sys
text = open(sys.argv[1], encoding='cp1251', newline='').read()
${statement}
open(sys.argv[2], 'w', encoding='cp1251', newline='').write(text)
" "${from}" "${to}" RESULT_VARIABLE rc ERROR_VARIABLE pyerr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "editing ${from}:\n${pyerr}")
  endif()
endfunction()

# The first "Сумма" of the file is the first document's.
edit("${WORK}/docs.xml" "${WORK}/docs.xml"
     "text = re.sub('Сумма=\"[^\"]*\"', 'Сумма=\"3500\"', text, count=1)")
run(0 import --database "${db}" "${WORK}/docs.xml")
if(NOT out MATCHES "Демо.Обмен.Документы: добавлено 0, изменено 1, удалено 0\nИмпорт выполнен\n")
  message(FATAL_ERROR "import printed:\n${out}\n${err}")
endif()
run(0 open --database "${db}" Демо.Обмен.Документы Номер=Д-1)
if(NOT out MATCHES "Д-1 [^\n]* 3.?500,00")
  message(FATAL_ERROR "the new sum is not shown:\n${out}")
endif()
set(shown "${out}")

# The same file again changes nothing; --no-save counts and saves nothing.
run(0 import --database "${db}" "${WORK}/docs.xml" --no-save)
if(NOT out MATCHES "Демо.Обмен.Документы: добавлено 0, изменено 0, удалено 0\nИзменения не сохранены\n")
  message(FATAL_ERROR "import --no-save printed:\n${out}")
endif()

# A broken tag: the file and line, nothing saved.
edit("${WORK}/docs.xml" "${WORK}/broken.xml"
     "text = text.replace('</Объект>', '</Объек>', 1).replace('3500', '1', 1)")
run(1 import --database "${db}" "${WORK}/broken.xml")
if(NOT err MATCHES "broken.xml:[0-9]+: [^\n]+\nНичего не сохранено\n")
  message(FATAL_ERROR "a broken file printed:\n${err}")
endif()

# A reference to a code the book lacks: the message with the import stack, nothing saved.
edit("${WORK}/docs.xml" "${WORK}/missing.xml"
     "text = re.sub('КБК=\"[^\"]*\"', 'КБК=\"9999\"', text, count=1).replace('3500', '1', 1)")
run(1 import --database "${db}" "${WORK}/missing.xml")
if(NOT err MATCHES "Не найден объект с натуральным ключем \\[9999\\], контекст \\[\\] в слое {Демо.Справочник.КБК}"
   OR NOT err MATCHES "missing.xml:[0-9]+\n"
   OR NOT err MATCHES "Стек импорта: \nПроставление ссылок в документе \\[Демо.Обмен.Документы\\]: Д-1"
   OR NOT err MATCHES "Ничего не сохранено\n$")
  message(FATAL_ERROR "a missing reference printed:\n${err}")
endif()
run(0 open --database "${db}" Демо.Обмен.Документы Номер=Д-1)
if(NOT out STREQUAL shown)
  message(FATAL_ERROR "a refused import changed the document:\n${out}")
endif()

# A documents file written by an outside program from our export: attributes in reverse order,
# Windows-1251, a line break inside the book reference. It restates the records: nothing changes.
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "
import sys, xml.etree.ElementTree as et
root = et.parse(sys.argv[1]).getroot()
for element in root.iter():
    items = list(element.attrib.items())
    element.attrib.clear()
    for name, value in reversed(items):
        element.set(name, value)
first = root.find('Компонент').find('Объект')
first.set('КБК', first.get('КБК').replace(' ', ' \\r\\n', 1))
et.ElementTree(root).write(sys.argv[2], encoding='windows-1251', xml_declaration=True)
" "${WORK}/docs.xml" "${WORK}/outside.xml"
  RESULT_VARIABLE rc ERROR_VARIABLE pyerr)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside file was not written:\n${pyerr}")
endif()
run(0 import --database "${db}" "${WORK}/outside.xml")
if(NOT out MATCHES "Демо.Обмен.Документы: добавлено 0, изменено 0, удалено 0\nИмпорт выполнен\n")
  message(FATAL_ERROR "the outside file changed records:\n${out}\n${err}")
endif()

# Refusals of the command line: one line, exit 1.
run(1 import --database "${db}")
if(NOT err MATCHES "укажите один файл документов обмена")
  message(FATAL_ERROR "import without a file printed:\n${err}")
endif()
run(1 import --database "${db}" "${WORK}/нет.xml")
if(NOT err MATCHES "файла ${WORK}/нет.xml нет")
  message(FATAL_ERROR "import of a missing file printed:\n${err}")
endif()
run(1 import --database "${db}" "${WORK}/docs.xml" --colour)
if(NOT err MATCHES "неизвестный параметр --colour")
  message(FATAL_ERROR "import --colour printed:\n${err}")
endif()

# A documents file pasted into the open layer as a new user pastes it, on a fresh copy: every
# document is already loaded, so --no pastes none; --yes with --replace pastes the three again in
# place of the stored ones, which `open` still lists with their lines. Without a terminal and
# without an answer the question fails the command and nothing is saved; --screenshot draws it.
set(paste "${WORK}/paste/quillon.fdb")
demo_copy("${paste}")
run(0 export --database "${paste}" Демо.Обмен.Документы --to "${WORK}/paste.xml")
run(0 open --database "${paste}" Демо.Обмен.Документы)
set(before "${out}")
run(0 open --database "${paste}" Демо.Обмен.Строки)
set(lines_before "${out}")
run(0 import --database "${paste}" "${WORK}/paste.xml" --into Демо.Обмен.Документы --check Номер --no)
if(NOT out STREQUAL "Демо.Обмен.Документы: вставлено записей: 0\n"
   OR NOT err MATCHES "Данные для поля \"Номер\" Д-1 уже закачивались. Перезаписать\\? — нет")
  message(FATAL_ERROR "import --into --no printed:\n${out}\n${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "XDG_RUNTIME_DIR=${WORK}/runtime" "${QUILLON}" import
          --database "${paste}" "${WORK}/paste.xml" --into Демо.Обмен.Документы --check Номер
  INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT rc EQUAL 1 OR NOT err MATCHES "Ничего не сохранено\n$")
  message(FATAL_ERROR "import --into without a terminal: exit ${rc}\n${out}\n${err}")
endif()
run_env(0 QT_QPA_PLATFORM=offscreen -- import --database "${paste}" "${WORK}/paste.xml"
        --into Демо.Обмен.Документы --check Номер --screenshot "${WORK}/question.png")
if(NOT out MATCHES "вставлено записей: 0\n" OR NOT EXISTS "${WORK}/question.png")
  message(FATAL_ERROR "import --into --screenshot printed:\n${out}\n${err}")
endif()
run(0 open --database "${paste}" Демо.Обмен.Документы)
if(NOT out STREQUAL before)
  message(FATAL_ERROR "a paste answered No changed the documents:\n${out}")
endif()
run(0 import --database "${paste}" "${WORK}/paste.xml" --into Демо.Обмен.Документы --check Номер
    --yes --replace)
if(NOT out STREQUAL "Демо.Обмен.Документы: вставлено записей: 3\n")
  message(FATAL_ERROR "import --into --yes --replace printed:\n${out}\n${err}")
endif()
run(0 open --database "${paste}" Демо.Обмен.Документы)
foreach(number Д-1 Д-2 Д-3)
  string(REGEX MATCHALL "\n${number} " found "\n${out}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${number} is listed ${count} times after the paste:\n${out}")
  endif()
endforeach()
run(0 open --database "${paste}" Демо.Обмен.Строки)
string(REGEX MATCHALL "\nД-[0-9]/[0-9] " pasted_lines "\n${out}")
string(REGEX MATCHALL "\nД-[0-9]/[0-9] " stored_lines "\n${lines_before}")
list(LENGTH pasted_lines pasted_count)
list(LENGTH stored_lines stored_count)
if(NOT pasted_count EQUAL stored_count)
  message(FATAL_ERROR "the lines after the paste:\n${out}\nbefore:\n${lines_before}")
endif()
run(1 import --database "${paste}" "${WORK}/paste.xml" --check Номер)
if(NOT err MATCHES "параметр --check задаётся вместе с --into")
  message(FATAL_ERROR "--check without --into printed:\n${err}")
endif()
