# The layer-description editor under a user's rights, on the loopback server with two logins: the
# administrator (SYSDBA) and a user made for the test, who may change the lines of the demo
# expense layer whose sum stays under 100000. The editor is opened as the program opens it under
# each login (the test program EDITOR, one case per login): the user sees every page read-only
# and his save is refused with nothing written, and his own database client (the server's tool
# under his login) cannot change a layer's description, its fields, control rules or required
# controls either. The administrator puts the layer's field "Сумма" on another column through the
# editor; its save makes the row guards anew, so the user's own client is then judged by the new
# column: a sum past his filter there is refused naming the right, one within it is written,
# and the old column no longer decides. His own client cannot change the tables of rights either;
# the administrator's grant of a right on the rights page makes the row guards anew once.
# Called through cmake/server-test.sh with -DQUILLON=<program> -DEDITOR=<test program>
# -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(CHMOD "${WORK}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
find_program(ISQL isql-fb REQUIRED)

string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz tag)
set(db "$ENV{QUILLON_TEST_SERVER}:$ENV{QUILLON_TEST_SERVER_FOLDER}/quillon-test-layers-${tag}.fdb")
set(admin_settings "${WORK}/admin-settings.xml")
set(user_settings "${WORK}/user-settings.xml")
set(admin_password_file "$ENV{QUILLON_PASSWORD_FILE}")
string(TOUPPER "qlayers_${tag}" login)
string(RANDOM LENGTH 24 user_password)
set(user_password_file "${WORK}/user-password")
file(TOUCH "${user_password_file}")
file(CHMOD "${user_password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE "${user_password_file}" "${user_password}")

include("${CMAKE_CURRENT_LIST_DIR}/ServerLogins.cmake")

set(expenses Демо.Поправки.Расходы)
set(incomes Демо.Поправки.Доходы)
set(moved FLOATFIELD29)

# The administrator makes the database, the demo, both users and their rights.
as(admin)
run(0 db create "${db}")
run(0 demo --database "${db}" --settings "${settings}")
foreach(user SYSDBA ${login})
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.Пользователи
      ЛогинПользователя=${user} ИмяПользователя=${user})
endforeach()
foreach(right "SYSDBA|Изменение=1" "${login}|Изменение=1|Фильтр=Сумма<100000")
  string(REPLACE "|" ";" right "${right}")
  list(GET right 0 who)
  list(SUBLIST right 1 -1 kinds)
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
      АлиасСлоя=${expenses} ЛогинПользователя=${who} Просмотр=1 ${kinds})
endforeach()
sql(made QUILLON_ADMIN "create user ${login} password '${user_password}'"
    "grant QUILLON_USER to ${login}" "commit")
if(made MATCHES "SQLSTATE")
  message(FATAL_ERROR "the user's login was not made:\n${made}")
endif()
file(COPY_FILE "${admin_settings}" "${user_settings}")

# The layer's description as the administrator reads it: its table, the column of "Сумма", its
# fields, control rules and required controls (a free column to move the sum to is checked).
function(description result)
  as(admin)
  sql(found QUILLON_ADMIN
      "select 'LAYER=' || ID || ':' || trim(TableName) || ';' from Layers where Alias = '${expenses}'"
      "select 'INCOMES=' || ID || ';' from Layers where Alias = '${incomes}'"
      "select 'SUM=' || f.ID || ':' || trim(f.DBName) || ';' from LayerFields f join Layers l on l.ID = f.RecordIndex where l.Alias = '${expenses}' and f.FieldName = 'Сумма'"
      "select 'FIELDS=' || count(*) || ':' || sum(iif(upper(f.DBName) = '${moved}', 1, 0)) || ';' from LayerFields f join Layers l on l.ID = f.RecordIndex where l.Alias = '${expenses}'"
      "select 'RULES=' || count(*) || ';' from LayerControlRules r join Layers l on l.ID = r.RecordIndex where l.Alias = '${expenses}'"
      "select 'NEEDS=' || count(*) || ';' from LayerNeedControl n join Layers l on l.ID = n.LayerRef where l.Alias = '${expenses}'")
  string(REGEX MATCHALL "[A-Z]+=[^;\n]*;" found "${found}")
  set(${result} "${found}" PARENT_SCOPE)
endfunction()
description(before)
string(REGEX MATCH "LAYER=([0-9]+):" parts "${before}")
set(layer_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "INCOMES=([0-9]+);" parts "${before}")
set(incomes_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "SUM=([0-9]+):([A-Z0-9_]+);" parts "${before}")
set(sum_field "${CMAKE_MATCH_1}")
set(sum "${CMAKE_MATCH_2}")
if(NOT layer_id OR NOT incomes_id OR NOT sum_field OR NOT sum OR NOT before MATCHES "FIELDS=[0-9]+:0;")
  message(FATAL_ERROR "the expense layer's description is not as the test needs it:\n${before}")
endif()

# The editor as each login opens it: the database says who administers it.
function(editor case)
  set(ENV{QUILLON_LAYERS_DATABASE} "${db}")
  set(ENV{QUILLON_LAYERS_SETTINGS} "${settings}")
  set(ENV{QUILLON_LAYERS_ALIAS} "${expenses}")
  set(ENV{QUILLON_LAYERS_COLUMN} "${moved}")
  execute_process(COMMAND "${EDITOR}" "--gtest_filter=LayersServerTest.${case}" --gtest_brief=1
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "1 test")
    message(FATAL_ERROR "the editor under ${current}'s login (${case}): exit ${rc}\n${out}\n${err}")
  endif()
endfunction()

# The user: the editor's pages read-only, his save refused by the program.
as(user)
editor(AUserSeesEveryPageReadOnlyAndHisSaveIsRefused)
# His own client is refused by the database, naming the layer, whatever page he writes.
set(refused "Сохранение описания слоя \"${expenses}\" запрещено: описания слоёв изменяет только администратор")
set(writes
    "update Layers set TableName = 'LAYERDATA2' where ID = ${layer_id}"
    "update Layers set Name = 'Чужое имя' where ID = ${layer_id}"
    "update LayerFields set DBName = '${moved}' where ID = ${sum_field}"
    "insert into LayerFields (ID, RecordIndex, FieldName, DBName, FieldType, FieldRole) values (gen_id(G_Shared, 1), ${layer_id}, 'Новое', 'FLOATFIELD28', 4, 2)"
    "delete from LayerFields where ID = ${sum_field}"
    "insert into LayerControlRules (ID, RecordIndex, ControlRule, ControlMessage) values (gen_id(G_Shared, 1), ${layer_id}, 'Сумма < 0', 'Своё правило')"
    "insert into LayerNeedControl (ID, ControlRef, SoftControl, LayerRef) values (gen_id(G_Shared, 1), ${incomes_id}, 0, ${layer_id})"
    "delete from Layers where ID = ${layer_id}")
foreach(statement IN LISTS writes)
  as(user)
  sql(said QUILLON_USER "${statement}" "commit")
  if(NOT said MATCHES "${refused}")
    message(FATAL_ERROR "the user's own client was not refused: ${statement}\n${said}")
  endif()
endforeach()
# Nor can his own client grant himself a right on the layer, or join a group: the tables of rights
# are the administrator's (his role reads them only).
set(rights_writes
    "insert into UsersRights (UserRef, RightRef, ObjectKindRef, IsReject, ObjRef) select first 1 ID, (select first 1 ID from DBRights where RightKindRef = 7), 14000000, 0, ${layer_id} from DBUsers"
    "update UsersRights set IsReject = 0"
    "delete from GroupsRights"
    "insert into UsersInGroups (UserRef, GroupRef) select first 1 u.ID, g.ID from DBUsers u, DBGroups g"
    "insert into DBUsers (ID, UserName) values (gen_id(G_Shared, 1), '${login}')")
foreach(statement IN LISTS rights_writes)
  as(user)
  sql(said QUILLON_USER "${statement}" "commit")
  if(NOT said MATCHES "no permission for (INSERT|UPDATE|DELETE) access to TABLE (USERSRIGHTS|GROUPSRIGHTS|USERSINGROUPS|DBUSERS)")
    message(FATAL_ERROR "the user's own client was not refused: ${statement}\n${said}")
  endif()
endforeach()
as(admin)
sql(counted QUILLON_ADMIN
    "select 'RIGHTS=' || (select count(*) from UsersRights) || ':' || (select count(*) from GroupsRights) || ':' || (select count(*) from UsersInGroups) || ':' || (select count(*) from DBUsers) || ';' from RDB$DATABASE")
if(NOT counted MATCHES "RIGHTS=1:1:1:2;")
  message(FATAL_ERROR "the demo's tables of rights changed under the user:\n${counted}")
endif()

description(after_user)
if(NOT after_user STREQUAL before)
  message(FATAL_ERROR "the user changed the layer's description:\n${before}\n---\n${after_user}")
endif()

# The rows of the layer as the administrator reads them: the old column and the moved one.
function(rows result)
  as(admin)
  sql(found QUILLON_ADMIN
      "select 'ROW=' || cast(coalesce(${sum}, 0) as integer) || ':' || cast(coalesce(${moved}, 0) as integer) || ';' from LayerData where LayerRef = ${layer_id} and (${moved} is not null or ${sum} in (50001, 150001)) order by ID")
  string(REGEX MATCHALL "ROW=[0-9:]+" found "${found}")
  set(${result} "${found}" PARENT_SCOPE)
endfunction()
set(row_past_old "insert into LayerData (LayerRef, ${sum}, ${moved}) values (${layer_id}, 150001, 50002)")
set(row_past_new "insert into LayerData (LayerRef, ${sum}, ${moved}) values (${layer_id}, 50001, 150002)")
set(refused_row "Сохранение слоя \"${expenses}\" запрещено: запись( ID=[0-9]+)? недоступна пользователю ${login} по праву \"Просмотр\"")

# Before the move the guard judges the old column: a sum past the filter there is refused.
as(user)
sql(said QUILLON_USER "${row_past_old}" "commit")
if(NOT said MATCHES "${refused_row}")
  message(FATAL_ERROR "before the move the guard did not judge the old column:\n${said}")
endif()

# The administrator puts "Сумма" on the free column through the editor, which makes the guards
# anew.
as(admin)
editor(AnAdministratorMovesAGuardedFieldAndTheGuardsAreMadeAnew)
description(after_admin)
string(REPLACE "SUM=${sum_field}:${sum};" "SUM=${sum_field}:${moved};" expected "${before}")
string(REGEX REPLACE "FIELDS=([0-9]+):0;" "FIELDS=\\1:1;" expected "${expected}")
if(NOT after_admin STREQUAL expected)
  message(FATAL_ERROR "the administrator's save stored:\n${after_admin}\nexpected:\n${expected}")
endif()

# The user's own client now: judged by the new column, past the filter refused, within written.
rows(stored_before)
as(user)
sql(said QUILLON_USER "${row_past_new}" "commit")
if(NOT said MATCHES "${refused_row}")
  message(FATAL_ERROR "the regenerated guard did not refuse a sum past the filter in the new column:\n${said}")
endif()
sql(said QUILLON_USER "${row_past_old}" "commit")
if(said MATCHES "SQLSTATE")
  message(FATAL_ERROR "the regenerated guard still judged the old column:\n${said}")
endif()
rows(stored)
if(NOT stored_before STREQUAL "" OR NOT stored STREQUAL "ROW=150001:50002")
  message(FATAL_ERROR "the user's rows stored:\n${stored_before}\n---\n${stored}")
endif()

# The administrator grants the demo's group a right on the layer: the guards are made anew once.
as(admin)
editor(AnAdministratorGrantsAGroupARightAndTheGuardsAreMadeAnewOnce)

as(admin)
sql(dropped QUILLON_ADMIN "drop user ${login}" "commit" "drop database")
file(REMOVE_RECURSE "${WORK}")
