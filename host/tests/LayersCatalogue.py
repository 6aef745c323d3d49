# Every member of the type library "Layers" called once by name, the way a user's script calls
# them, over the demo database with an accounting register of documents beside it.
#
# args[1]: a variables object. In: "Регистр" and "Документы", the aliases of the register and
# of its document layer, and "Отклонён", the code of the document state the register does not
# count. Out: one variable per member called ("ILayer.Open"; a property write
# is "ILayer.EditMode="): "работает", or the message the call raised. A call that returns
# something wrong raises AssertionError naming what it expected.
import quillon

отчёт = args[1]
БЮДЖЕТ = 'Демо.Бюджет.Расходы'
РЕГИСТР = отчёт['Регистр']
ДОКУМЕНТЫ = отчёт['Документы']
ОТКЛОНЁН = отчёт['Отклонён']

мен = quillon.layers_manager()
assert мен, 'нет фасада менеджера слоёв'


def свои(**значения):
    п = quillon.Variables()
    for имя, значение in значения.items():
        п[имя] = значение
    return п


def проверить(условие, что):
    if not условие:
        raise AssertionError(что)


# The objects the members are called on, made once.
слой = мен.CreateLayerByAlias(БЮДЖЕТ)
слой.Open()
ид = мен.GetLayerIDByAlias(БЮДЖЕТ)
описание = слой.Description
поля = описание.Fields
настройщик = слой.Customizer
калькулятор = слой.CreateLayerCalculator()
перечисления = мен.EnumStore
рег = мен.CreateLayerByAlias(РЕГИСТР)
лицо = мен.CreateNewRegisterAdapter(рег)
документы = мен.CreateLayerByAlias(ДОКУМЕНТЫ)
документы.Open()
рег.Open()
первая = слой.LayerData
первая.First()
ид_записи = первая.FieldValue('ID')


def данные_получены(набор, строк):
    проверить(набор.RecordCount == строк, 'строк %d, ждали %d' % (набор.RecordCount, строк))
    return набор


def удвоение():
    п = свои(Сумма=21)
    мен.PerformController('Демо.Удвоение', п)
    проверить(п['Итог'] == 42, 'Итог %r' % п['Итог'])


def вставка():
    # A document of a state the register does not count: its rows are taken, the stored row is
    # deleted by a statement, and InsertData writes the rows back as a new record.
    было = мен.GetLayerData(ДОКУМЕНТЫ, None).RecordCount
    отбор = мен.GetLayerData(ДОКУМЕНТЫ, свои(**{'$Layer.DocStateRef': ОТКЛОНЁН}))
    проверить(отбор.RecordCount == 1, 'отобрано %d' % отбор.RecordCount)
    отбор.First()
    с = LayersDataFlow.ПолучитьСлойницу()
    с.НачатьИзменения()
    с.ОработатьЗапрос('delete from LayerData where ID = %d' % отбор.FieldValue('ID'))
    с.ЗавершитьИзменения()
    проверить(мен.GetLayerData(ДОКУМЕНТЫ, None).RecordCount == было - 1, 'не удалена')
    мен.InsertData(ДОКУМЕНТЫ, отбор)
    стало = мен.GetLayerData(ДОКУМЕНТЫ, None).RecordCount
    проверить(стало == было, 'было %d, стало %d' % (было, стало))


def именованные():
    набор = данные_получены(мен.GetLayerNamedData(БЮДЖЕТ, None), 4)
    набор.First()
    проверить(isinstance(набор.FieldValue('Вид'), str), 'Вид не имя')


def регистрация():
    копия = мен.CreateLayerByAlias('Демо.Справочник.КБК').Description.Clone()
    мен.RegisterPrototype(копия, True)
    проверить(мен.LayerPrototype('Демо.Справочник.КБК').LayerId == копия.Params('ID'),
              'прототип не заменён')


def вызов1():
    п = мен.PerformController1('Демо.Удвоение', 'Сумма', 5)
    проверить(п['Итог'] == 10, 'Итог %r' % п['Итог'])


def лог():
    мен.SetLayerLog(0, 0)


def тип_в_описании():
    поля.Find('Наименование')
    мен.ChangeAppliedTypeInDescriptor(поля)


менеджер = {
    'GetLayerData': lambda: данные_получены(мен.GetLayerData(БЮДЖЕТ, None), 4),
    'InsertData': вставка,
    'ControlData': lambda: проверить(мен.ControlData(БЮДЖЕТ, первая, '*') is False, 'ответ'),
    'LayerPrototype': lambda: проверить(мен.LayerPrototype(БЮДЖЕТ).LayerId == ид, 'прототип'),
    'GetLayerIDByAlias': lambda: проверить(ид > 0 and мен.GetLayerIDByAlias('Нет.Такого') == -1,
                                           'ИД'),
    'EnumStore': lambda: проверить(мен.EnumStore.GetEnumIDByName('Вид расходов') > 0,
                                   'перечисление'),
    'GetLayerNamedData': именованные,
    'CreateLayer': lambda: проверить(мен.CreateLayer(ид).LayerId == ид, 'слой'),
    'CreateLayerByAlias': lambda: проверить(мен.CreateLayerByAlias(БЮДЖЕТ).LayerId == ид, 'слой'),
    'RefreshCache': lambda: мен.RefreshCache(),
    'RegisterPrototype': регистрация,
    'GetMapper': lambda: проверить(мен.GetMapper(слой), 'объект разыменования'),
    'CreateLayerByAliasEx': lambda: проверить(мен.CreateLayerByAliasEx(БЮДЖЕТ, 1).LayerId == ид,
                                              'слой'),
    'CreateNewAdapter': lambda: проверить(мен.CreateNewAdapter(рег).LayerId == рег.LayerId,
                                          'лицо'),
    'PerformController': удвоение,
    'SystemProperties': lambda: проверить(
        мен.SystemProperties('Демо.Бюджет') == 'Бюджет района на 2025–2027 годы', 'свойство'),
    'GetControlConditions': lambda: проверить(мен.GetControlConditions(ид).RecordCount == 0,
                                              'правила'),
    'GetMaskForAppliedType': lambda: проверить(
        мен.GetMaskForAppliedType(отчёт['ПрикладнойТип'], '') == '999-999', 'маска'),
    'ChangeAppliedTypeInDescriptor': тип_в_описании,
    'GetAppliedTypeIDByName': lambda: проверить(мен.GetAppliedTypeIDByName('Нет') == 0, 'тип'),
    'GetBudgetsList': lambda: мен.GetBudgetsList(),
    'IsMultiBudgetOn': lambda: проверить(мен.IsMultiBudgetOn() is False, 'многобюджетность'),
    'SetLayerLog': лог,
    'PerformController1': вызов1,
    'GetAppliedTypeProperty': lambda: проверить(мен.GetAppliedTypeProperty(
        мен.GetAppliedTypeIDByName(отчёт['ПрикладнойТип']), 'Mask') == '999-999', 'маска'),
    'CreateNewRegisterAdapter': lambda: проверить(
        мен.CreateNewRegisterAdapter(рег).Description.Params('Alias') == РЕГИСТР, 'регистр'),
}


def рабочая_копия():
    к = слой.Clone()
    к.Open()
    return к


def вычислить_из_источника():
    к = рабочая_копия()
    к.CalculateFromSource(свои(**{БЮДЖЕТ: слой}))


def правка():
    к = рабочая_копия()
    к.EditMode = 1
    проверить(к.EditMode == 1, 'режим правки')


def правка_сохранение():
    к = рабочая_копия()
    к.Commit()
    проверить(not к.UpdatesPending, 'остались изменения')


def контроль():
    к = рабочая_копия()
    проверить(к.DoControl(рабочая_копия(), None, False), 'контроль')


def событие():
    п = свои(Слой=None)
    слой.FireEvent('НачалоИзменений', п)


def опции():
    было = слой.GetOptions()
    проверить(слой.SetOptions(было) == было, 'опции')


def менеджер_сущностей():
    слой.EntityManager = слой.EntityManager


слой_члены = {
    'Manager': lambda: проверить(слой.Manager.GetLayerIDByAlias(БЮДЖЕТ) == ид, 'менеджер'),
    'LayerId': lambda: проверить(слой.LayerId == ид, 'ИД'),
    'Description': lambda: проверить(слой.Description.Params('Alias') == БЮДЖЕТ, 'описание'),
    'Customizer': lambda: проверить(слой.Customizer, 'настройщик'),
    'LayerData': lambda: данные_получены(слой.LayerData, 4),
    'Clone': lambda: проверить(слой.Clone().LayerId == ид, 'копия'),
    'Open': lambda: данные_получены((рабочая_копия()).LayerData, 4),
    'OpenWithCalculate': lambda: слой.Clone().OpenWithCalculate(),
    'OpenEmpty': lambda: (lambda к: (к.OpenEmpty(), данные_получены(к.LayerData, 0)))(слой.Clone()),
    'Calculate': lambda: рабочая_копия().Calculate(),
    'CalculateFromSource': вычислить_из_источника,
    'InnerObject': lambda: проверить(слой.InnerObject != 0, 'внутренний объект'),
    'Commit': правка_сохранение,
    'Rollback': lambda: рабочая_копия().Rollback(),
    'IsCalculatedLayer': lambda: проверить(слой.IsCalculatedLayer() is False, 'вычисляемый'),
    'SelectData': lambda: слой.Clone().SelectData(свои()),
    'ShowModal': lambda: слой.ShowModal('Справочник', None),
    'EditMode': lambda: проверить(слой.EditMode in (0, 1), 'режим'),
    'EditMode=': правка,
    'CreateLayerCalculator': lambda: проверить(слой.CreateLayerCalculator(), 'калькулятор'),
    'CheckData': lambda: проверить(слой.CheckData() is True, 'проверка'),
    'ControlLayerData': lambda: проверить(слой.ControlLayerData('*') is True, 'контроль'),
    'ContextParams': lambda: проверить(слой.ContextParams is not None, 'контекст'),
    'BeginUpdates': lambda: слой.BeginUpdates(),
    'EndUpdates': lambda: слой.EndUpdates(),
    'GetDetail': lambda: проверить(слой.GetDetail('Нет') is None, 'детализация'),
    'GetCaption': lambda: проверить(слой.GetCaption() is None, 'заголовок'),
    'GetDetailsNames': lambda: проверить(слой.GetDetailsNames() == '', 'детализации'),
    'GetExtendedContext': lambda: проверить(слой.GetExtendedContext() is not None, 'контекст'),
    'DoControl': контроль,
    'FireEvent': событие,
    'LocateForDetail': lambda: проверить(слой.LocateForDetail(None) is False, 'детализация'),
    'IsFixedLineLayer': lambda: проверить(слой.IsFixedLineLayer() is False, 'строки'),
    'DisableEvents': lambda: слой.DisableEvents('НачалоИзменений'),
    'EnableEvents': lambda: слой.EnableEvents('НачалоИзменений'),
    'GetDetailByID': lambda: проверить(слой.GetDetailByID(ид_записи, 'Нет') is None, 'деталь'),
    'DeleteDetailByID': lambda: слой.DeleteDetailByID(ид_записи, 'Нет'),
    'UpdatesPending': lambda: проверить(слой.UpdatesPending is False, 'изменения'),
    'IsGeneralized': lambda: проверить(слой.IsGeneralized() is False, 'обобщённый'),
    'HasChangedDetails': lambda: проверить(слой.HasChangedDetails('*') is False, 'детали'),
    'IsMultiBudget': lambda: проверить(слой.IsMultiBudget() is False, 'многобюджетный'),
    'GetOptions': lambda: проверить(isinstance(слой.GetOptions(), int), 'опции'),
    'SetOptions': опции,
    'SetControlSources': lambda: слой.SetControlSources(свои()),
    'SolverCache': lambda: проверить(слой.SolverCache is None, 'кэш решателя'),
    'GetHandbookForRecord': lambda: слой.GetHandbookForRecord('КБК'),
    'FilterDetailForCaption': lambda: слой.FilterDetailForCaption('Нет', рабочая_копия()),
    'ReplaceConstsInText': lambda: проверить(слой.ReplaceConstsInText('текст') == 'текст',
                                             'текст'),
    'EntityManager': lambda: слой.EntityManager,
    'EntityManager=': менеджер_сущностей,
}

def описание_запись():
    к = описание.Clone()
    к.Params['Name'] = 'Копия'
    проверить(к.Params('Name') == 'Копия', 'имя')


описание_члены = {
    'Manager': lambda: проверить(описание.Manager, 'менеджер'),
    'Fields': lambda: проверить(описание.Fields.RecordCount > 0, 'поля'),
    'Params': lambda: проверить(описание.Params('Alias') == БЮДЖЕТ, 'алиас'),
    'Params=': описание_запись,
    'Pump': lambda: описание.Clone().Pump(описание),
    'Data': lambda: проверить(описание.Data.RecordCount == 1, 'запись описания'),
    'Clone': lambda: проверить(описание.Clone().Params('Alias') == БЮДЖЕТ, 'копия'),
    'ResetNaturalKey': lambda: описание.ResetNaturalKey(),
    'GetNaturalKeyStoreList': lambda: проверить(isinstance(описание.GetNaturalKeyStoreList(), str),
                                                'ключ'),
    'GetNaturalKeyList': lambda: проверить(isinstance(описание.GetNaturalKeyList(), str), 'ключ'),
    'IsDefineNaturalKey': lambda: проверить(описание.IsDefineNaturalKey() in (True, False), 'ключ'),
}


def поля_обход():
    к = описание.Clone().Fields
    к.First()
    имена = []
    while not к.Eof():
        имена.append(к.Params('FieldName'))
        к.Next()
    проверить(len(имена) == к.RecordCount, 'обошли %d из %d (конец %r)' % (
        len(имена), к.RecordCount, к.Eof()))
    к.First()
    к.Next()
    к.Prior()
    проверить(к.Params('FieldName') == имена[0], 'назад')
    return имена


def поле_запись():
    к = описание.Clone().Fields
    проверить(к.Find('Наименование'), 'поле')
    к.Params['DisplayLabel'] = 'Имя'
    проверить(к.Params('DisplayLabel') == 'Имя', 'подпись')


поля_члены = {
    'Manager': lambda: проверить(поля.Manager, 'менеджер'),
    'GetLinkedFieldList': lambda: проверить(поля.GetLinkedFieldList() is not None, 'список'),
    'Find': lambda: проверить(поля.Find('Сумма2025') and not поля.Find('Нет'), 'поиск'),
    'First': lambda: проверить(поля_обход()[0] == 'ID' or len(поля_обход()) > 1, 'обход'),
    'Next': поля_обход,
    'Prior': поля_обход,
    'Eof': lambda: проверить(поля.Eof() in (True, False), 'конец %r' % (поля.Eof(),)),
    'RecordCount': lambda: проверить(поля.RecordCount > 5, 'поля'),
    'Params': lambda: проверить(поля.Find('КБК') and поля.Params('FieldName') == 'КБК', 'поле'),
    'Params=': поле_запись,
    'Data': lambda: проверить(поля.Data.RecordCount == поля.RecordCount, 'данные'),
    'Clone': lambda: проверить(поля.Clone("FieldName = 'КБК'").RecordCount == 1, 'отбор'),
}

вид = перечисления.GetEnumIDByName('Вид расходов')
перечисления_члены = {
    'Manager': lambda: проверить(перечисления.Manager, 'менеджер'),
    'GetName': lambda: проверить(перечисления.GetName(вид, 1) != '', 'имя'),
    'GetValue': lambda: проверить(
        перечисления.GetValue(вид, перечисления.GetName(вид, 1)) == 1, 'значение'),
    'GetNames': lambda: проверить('=1' in перечисления.GetNames(вид), 'имена'),
    'GetEnumIDByName': lambda: проверить(вид > 0, 'ИД'),
}

настройщик_члены = {
    'CustomizeData': lambda: настройщик.CustomizeData(мен.GetLayerData(БЮДЖЕТ, None), 0),
    'CustomizeGrid': lambda: настройщик.CustomizeGrid(None),
    'LinkedFieldsList': lambda: проверить(настройщик.LinkedFieldsList != 0, 'связанные поля'),
    'GetLinkedFieldData': lambda: проверить(настройщик.GetLinkedFieldData('КБК'), 'данные поля'),
    'HandbookCache': lambda: проверить(настройщик.HandbookCache is not None, 'кэш справочников'),
}

калькулятор_члены = {
    'CalcSumLayer': lambda: калькулятор.CalcSumLayer(''),
    'ShowModal': lambda: калькулятор.ShowModal('Итоги'),
}


def импорт():
    проверить(лицо.ImportData(документы, 2) is True, 'импорт')
    лицо.Commit()
    проверить(not лицо.UpdatesPending, 'после сохранения')


def текущие():
    новое = мен.CreateNewRegisterAdapter(мен.CreateLayerByAlias(РЕГИСТР))
    новое.GetCurrentData(свои())
    проверить(новое.LayerData.RecordCount > 0, 'итоги')


def фильтр():
    лицо.Filter = "КБК = '0101'"
    проверить(лицо.Filter == "КБК = '0101'", 'фильтр')
    лицо.Filter = ''


регистр_члены = {
    'LayerData': lambda: проверить(лицо.LayerData is not None, 'данные'),
    'ContextParams': lambda: проверить(лицо.ContextParams is not None, 'контекст'),
    'Description': lambda: проверить(лицо.Description.Params('Alias') == РЕГИСТР, 'описание'),
    'InnerObject': lambda: проверить(лицо.InnerObject != 0, 'объект'),
    'Manager': lambda: проверить(лицо.Manager, 'менеджер'),
    'UpdatesPending': lambda: проверить(лицо.UpdatesPending in (True, False), 'изменения'),
    'InternalLayer': lambda: проверить(лицо.InternalLayer is None, 'внутренний слой'),
    'SelectData': lambda: лицо.SelectData(свои()),
    'Commit': импорт,
    'Rollback': lambda: лицо.Rollback(),
    'ShowModal': lambda: лицо.ShowModal('Регистр', None),
    'BeginUpdates': lambda: лицо.BeginUpdates(),
    'EndUpdates': lambda: лицо.EndUpdates(),
    'FireEvent': lambda: лицо.FireEvent('ПослеОткрытияДанныхСлоя', свои()),
    'ImportData': импорт,
    'GetCurrentData': текущие,
    'EnumDimensionValues': lambda: лицо.EnumDimensionValues('КБК'),
    'SetDimensionFilter': lambda: лицо.SetDimensionFilter('КБК', 0, True),
    'SetDimensionOrder': lambda: лицо.SetDimensionOrder('КБК'),
    'DimensionChanged': lambda: лицо.DimensionChanged(),
    'GetDimensionKey': lambda: лицо.GetDimensionKey('КБК'),
    'GetDimensionKeyStr': lambda: лицо.GetDimensionKeyStr('КБК'),
    'ResetDimensionFilter': lambda: лицо.ResetDimensionFilter(),
    'Filter': фильтр,
    'Filter=': фильтр,
    'PushFilter': lambda: лицо.PushFilter(),
    'PopFilter': lambda: лицо.PopFilter(),
}


def соединение():
    авто = quillon.create_object('Layers.LayersMan_AutoObject')
    return авто.Connect('', '', '')


def авто():
    return quillon.create_object('Layers.LayersMan_AutoObject')


авто_члены = {
    'Connect': соединение,
    'Disconnect': lambda: авто().Disconnect(),
    'Project': lambda: проверить(авто().Project is None, 'проект'),
    'LayersManager': lambda: проверить(авто().LayersManager is None, 'до соединения'),
    'Workplace': lambda: проверить(авто().Workplace is None, 'до соединения'),
}


def обработчик(класс):
    return quillon.create_object('Layers.' + класс)


def инициализация(класс):
    # The test's project is no object a script can hand over: Init refuses what it is given.
    try:
        обработчик(класс).Init(None)
    except Exception as e:
        проверить('IQueryManager' in str(e), str(e))
        return
    raise AssertionError('Init без проекта прошёл')


def вызов_события(класс, член):
    # Without a panel parameter (None) every event member says it needs one.
    def вызов():
        if член == 'OnEditButtonClick':
            обработчик(класс).OnEditButtonClick(None)
        else:
            getattr(обработчик(класс), член)(None, '')
    return вызов


def обработчики_члены(класс):
    члены = {'Init': lambda: инициализация(класс)}
    for член in ('OnEditButtonClick', 'OnGetValue', 'OnSetValue', 'OnGetResult',
                 'OnSetCheckState'):
        члены[член] = вызов_события(класс, член)
    return члены


абл_члены = обработчики_члены('AblParamEventsHandler')
абл_члены['InitPath'] = lambda: обработчик('AblParamEventsHandler').InitPath('%root%\\Нет')

def панель():
    return quillon.create_object('Layers.spLayer')


панель_члены = {
    'AddParams': lambda: панель().AddParams(БЮДЖЕТ, '*', '$Layer', 0, 0),
    'AddLayerParam': lambda: панель().AddLayerParam('', 0, БЮДЖЕТ, False),
    'AddLayerParamEx': lambda: панель().AddLayerParamEx(свои(LayerID=БЮДЖЕТ)),
    'ClearParams': lambda: панель().ClearParams(),
    'Condition': lambda: панель().Condition,
    'LayerId': lambda: проверить(панель().LayerId is None, 'до AddParams'),
    'ConnectEventHandler': lambda: панель().ConnectEventHandler(0, 'Узел', 'Имя', None),
    'AddChildParam': lambda: панель().AddChildParam(None),
}

каталог = {
    'ILayersMan': менеджер,
    'ILayer': слой_члены,
    'ILayerDescription': описание_члены,
    'ILayerFieldsDescription': поля_члены,
    'IEnumStore': перечисления_члены,
    'ILayerCustomizer': настройщик_члены,
    'ILayerCalculator': калькулятор_члены,
    'ILayerRegister': регистр_члены,
    'ILayersMan_AutoObject': авто_члены,
    'IParamEventsHandler': обработчики_члены('MaskParamEventsHandler'),
    'IAblParamEventsHandler': абл_члены,
    'IspLayer': панель_члены,
}


def регистр_заново():
    # Faces made after the calls above refreshed the system layers.
    global рег, лицо, документы
    рег = мен.CreateLayerByAlias(РЕГИСТР)
    лицо = мен.CreateNewRegisterAdapter(рег)
    документы = мен.CreateLayerByAlias(ДОКУМЕНТЫ)
    документы.Open()
    рег.Open()


for интерфейс, члены in каталог.items():
    if интерфейс == 'ILayerRegister':
        регистр_заново()
    for член, вызов in члены.items():
        имя = интерфейс + '.' + член
        try:
            вызов()
            отчёт[имя] = 'работает'
        except AssertionError as e:
            отчёт[имя] = 'неверный ответ: ' + str(e)
        except Exception as e:
            отчёт[имя] = str(e)
