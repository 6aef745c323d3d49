# Layer records exported as a new user exports them: the demo's reference book as a documents
# file of one document per record, read back by an outside XML reader; the budget lines as one
# document; a folder that does not exist and bad options refused with one line and no file left.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
demo_copy("${db}")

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

# The exchange pair: three documents, their lines written inside them in key order, the
# reference by the book's natural key, the kind by its name, the attachment as encoded text that
# a transcription of the codec decodes to the stored bytes.
run(0 export --database "${db}" Демо.Обмен.Документы --to "${WORK}/pair.xml")
if(NOT out STREQUAL "Выгружено записей: 3, документов: 3, файл: ${WORK}/pair.xml\n")
  message(FATAL_ERROR "export of the pair printed:\n${out}")
endif()
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "
import sys, xml.etree.ElementTree as et
alphabet = ([chr(ord('0') + i) for i in range(10)] + [chr(ord('A') + i) for i in range(26)] +
            [chr(ord('a') + i) for i in range(26)] + [chr(ord('А') + i) for i in range(32)] +
            [chr(ord('а') + i) for i in range(32)] + ['_', '.'])
def decode(text):
    high = 0
    if text.startswith(':'):
        high, text = 128, text[1:]
    out, flip = bytearray(), False
    for ch in text:
        if ch in '! ':
            flip = True
            continue
        code = alphabet.index(ch) if ch in alphabet else 127
        out.append(code | ((128 - high) if flip else high))
        flip = False
    return bytes(out)
docs = list(et.parse(sys.argv[1]).getroot())
assert [d.tag for d in docs] == ['Компонент'] * 3, [d.tag for d in docs]
first = docs[0].find('Объект')
assert first.get('Номер') == 'Д-1' and first.get('Вид') == 'Текущие', first.attrib
assert first.get('КБК') == '\"0702 0210100590 611\"', first.get('КБК')
assert decode(first.find('Вложение').text) == bytes([1, 2, 3, 4, 5]), first.find('Вложение').text
lines = [o.get('Строка') for o in docs[1].find('Объект').find('Строки')]
assert lines == ['Д-2/1', 'Д-2/2', 'Д-2/3'], lines
assert docs[2].find('Объект').find('Строки') is None
assert docs[2].find('Объект').get('Вид') == 'Капитальные'
" "${WORK}/pair.xml"
  RESULT_VARIABLE rc OUTPUT_VARIABLE pyout ERROR_VARIABLE pyerr)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the exchange pair does not read back:\n${pyout}${pyerr}")
endif()
# scripts/install-deps.sh installs xmllint.
find_program(XMLLINT xmllint REQUIRED)
execute_process(COMMAND "${XMLLINT}" --noout "${WORK}/pair.xml" RESULT_VARIABLE rc
                ERROR_VARIABLE lint)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xmllint refuses the documents file:\n${lint}")
endif()

# The link of a line to its document travels when the lines are exported on their own (as the
# document's natural key), not when they are written inside their document.
run(0 export --database "${db}" Демо.Обмен.Строки НомерДокумента=Д-1 --to "${WORK}/lines1.xml")
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "
import sys, xml.etree.ElementTree as et
alone = [d.find('Объект').get('Документ') for d in et.parse(sys.argv[1]).getroot()]
assert alone == ['Д-1'] * 2, alone
inside = et.parse(sys.argv[2]).getroot().iter('Объект')
assert all(o.get('Документ') is None for o in inside)
" "${WORK}/lines1.xml" "${WORK}/pair.xml"
  RESULT_VARIABLE rc OUTPUT_VARIABLE pyout ERROR_VARIABLE pyerr)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the lines' link to their document:\n${pyout}${pyerr}")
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
