# Layer records exported as a new user exports them: the demo's reference book as a documents
# file of one document per record, read back by an outside XML reader; the budget lines as one
# document; a folder that does not exist and bad options refused with one line and no file left.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
run(0 demo --database "${db}")

run(0 export --database "${db}" Демо.Справочник.КБК --to "${WORK}/docs.xml")
if(NOT out STREQUAL "Выгружено записей: 5, документов: 5, файл: ${WORK}/docs.xml\n")
  message(FATAL_ERROR "export printed:\n${out}")
endif()

# The file as another installation reads it: a documents file of "Компонент" documents, one
# "Объект" each, the book's codes and names as attributes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "
import sys, xml.etree.ElementTree as et
root = et.parse(sys.argv[1]).getroot()
assert root.tag == 'Документы', root.tag
docs = list(root)
assert [d.tag for d in docs] == ['Компонент'] * 5, [d.tag for d in docs]
assert all(d.get('Класс') == 'Демо.Справочник.КБК' for d in docs)
codes = sorted(d.find('Объект').get('Код') for d in docs)
assert codes[0] == '0113 0110100190 242', codes
names = [d.find('Объект').get('Наименование') for d in docs]
assert 'Субсидии библиотекам' in names, names
" "${WORK}/docs.xml"
  RESULT_VARIABLE rc OUTPUT_VARIABLE pyout ERROR_VARIABLE pyerr)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the documents file does not read back:\n${pyout}${pyerr}")
endif()

# Records without a natural key are each written: the budget lines in one document.
run(0 export --database "${db}" Демо.Бюджет.Расходы --to "${WORK}/lines.xml" --one-document)
if(NOT out MATCHES "Выгружено записей: 4, документов: 1")
  message(FATAL_ERROR "one-document export printed:\n${out}")
endif()
file(READ "${WORK}/lines.xml" lines)
string(REGEX MATCHALL "<Объект " objects "${lines}")
list(LENGTH objects count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected 4 records in one document, found ${count}:\n${lines}")
endif()

# Refusals: one line, exit 1, no file (and no temporary file) left behind.
foreach(case "--to;${WORK}/нет/d.xml;папки ${WORK}/нет нет"
             ";;укажите файл выгрузки: --to ФАЙЛ"
             "--to;${WORK}/x.xml;--colour;неизвестный параметр --colour")
  list(LENGTH case n)
  math(EXPR last "${n} - 1")
  list(GET case ${last} expected)
  list(SUBLIST case 0 ${last} options)
  list(FILTER options EXCLUDE REGEX "^$")
  run(1 export --database "${db}" Демо.Справочник.КБК ${options})
  if(NOT err MATCHES "${expected}")
    message(FATAL_ERROR "export ${options}: expected '${expected}', got:\n${err}")
  endif()
endforeach()
file(GLOB left "${WORK}/*.tmp" "${WORK}/.*.tmp" "${WORK}/x.xml")
if(left)
  message(FATAL_ERROR "a refused export left files: ${left}")
endif()
