; A thermostat as a compiler writes its class: the target temperature is a getter/setter
; property whose setter refuses settings out of range by throwing an error object, a
; watcher rounds each new target before the setter sees it, and a panel applies a list of
; settings through a delegate (a function that calls fn.apply on the thermostat). Each
; refusal travels back through the setter, the watcher's store, apply and the delegate to
; the panel's try, whose catch reports it; the finally draws one bar per setting, as high
; as the target then is, green when the setting was taken and red when it was refused.
movie version=7 rect=0,8000,0,6000 rate=12
background #EEF2F5
script
  ; class Thermostat { var _target = 20; ... }
  push "_global"
  VarRead
  push "Thermostat"
  FuncDefine ""
    push "this"
    VarRead
    push "_target"
    push int:20
    MemberWrite
  end
  MemberWrite
  push "p"
  push "Thermostat"
  VarRead
  push "prototype"
  MemberRead
  VarWrite
  ; function getTarget() { return this._target; }
  push "p"
  VarRead
  push "getTarget"
  FuncDefine ""
    push "this"
    VarRead
    push "_target"
    MemberRead
    FuncReturn
  end
  MemberWrite
  ; function setTarget(v): out of range (or not a number) throws a RangeError-like object
  push "p"
  VarRead
  push "setTarget"
  FuncDefine "" "v"
    push "v"
    VarRead
    push 1
    push "isNaN"
    FuncCall
    Dup
    BranchIf L1
    Discard
    push "v"
    VarRead
    push int:5
    ValueLess
    L1:
    Dup
    BranchIf L2
    Discard
    push "v"
    VarRead
    push int:30
    ValueGreater
    L2:
    BoolNot
    BranchIf L3
    push "name"
    push "RangeError"
    push "message"
    push "no setting "
    push "v"
    VarRead
    ValueAdd
    push 2
    ObjectBuild
    ThrowValue
    Branch L4
    L3:
    L4:
    push "this"
    VarRead
    push "_target"
    push "v"
    VarRead
    MemberWrite
  end
  MemberWrite
  ; addProperty("target", getTarget, setTarget)
  push "p"
  VarRead
  push "setTarget"
  MemberRead
  push "p"
  VarRead
  push "getTarget"
  MemberRead
  push "target"
  push 3
  push "p"
  VarRead
  push "addProperty"
  MethodCall
  Discard
  ; function delegate(obj, fn): a function that applies fn to obj (fn.apply(obj, arguments))
  FuncDefine "delegate" "obj" "fn"
    FuncDefine ""
      push "arguments"
      VarRead
      push "obj"
      VarRead
      push 2
      push "fn"
      VarRead
      push "apply"
      MethodCall
      FuncReturn
    end
    FuncReturn
  end
  ; t = new Thermostat(); a watcher rounds every new target before the setter sees it
  push "t"
  push 0
  push "Thermostat"
  FuncConstruct
  VarWrite
  FuncDefine "" "id" "old" "v"
    push "v"
    VarRead
    push 1
    push "Math"
    VarRead
    push "round"
    MethodCall
    FuncReturn
  end
  push "target"
  push 2
  push "t"
  VarRead
  push "watch"
  MethodCall
  Discard
  ; setTo = delegate(t, function (v) { this.target = v; return this.target; })
  push "setTo"
  FuncDefine "" "v"
    push "this"
    VarRead
    push "target"
    push "v"
    VarRead
    MemberWrite
    push "this"
    VarRead
    push "target"
    MemberRead
    FuncReturn
  end
  push "t"
  VarRead
  push 2
  push "delegate"
  FuncCall
  VarWrite
  ; the settings to try, and a clip to draw one bar per setting into
  push "settings"
  push int:25
  push int:2
  push double:17.6
  push "warm"
  push int:40
  push double:21.4
  push 6
  ArrayBuild
  VarWrite
  push int:1
  push "bars"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  Discard
  ; for (i = 0; i < settings.length; i++) { try ... catch (e) ... finally ... }
  push "i"
  push int:0
  VarWrite
  L8:
  push "i"
  VarRead
  push "settings"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf L9
  push "ok"
  push true
  VarWrite
  ; try: the setter throws through the watcher, the setter call, apply and the delegate
  TryBlock "e"
    push "now"
    push "settings"
    VarRead
    push "i"
    VarRead
    MemberRead
    push 1
    push "setTo"
    FuncCall
    VarWrite
    push "set "
    push "settings"
    VarRead
    push "i"
    VarRead
    MemberRead
    ValueAdd
    push ": "
    ValueAdd
    push "now"
    VarRead
    ValueAdd
    TraceValue
    Branch L7
  catch
    ; catch (e): the refused setting is reported
    push "ok"
    push false
    VarWrite
    push "e"
    VarRead
    push "name"
    MemberRead
    push ": "
    ValueAdd
    push "e"
    VarRead
    push "message"
    MemberRead
    ValueAdd
    TraceValue
  finally
    ; finally: a bar as high as the target now is, green when taken and red when refused
    L7:
    push "x"
    push int:40
    push "i"
    VarRead
    push int:60
    NumMultiply
    ValueAdd
    VarWrite
    push "h"
    push "t"
    VarRead
    push "target"
    MemberRead
    push int:8
    NumMultiply
    VarWrite
    push int:100
    push "ok"
    VarRead
    BoolNot
    BranchIf L5
    push int:3971679
    Branch L6
    L5:
    push int:13125435
    L6:
    push 2
    push "bars"
    VarRead
    push "beginFill"
    MethodCall
    Discard
    push int:280
    push "x"
    VarRead
    push 2
    push "bars"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push int:280
    push "x"
    VarRead
    push int:40
    ValueAdd
    push 2
    push "bars"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push int:280
    push "h"
    VarRead
    NumSubtract
    push "x"
    VarRead
    push int:40
    ValueAdd
    push 2
    push "bars"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push int:280
    push "h"
    VarRead
    NumSubtract
    push "x"
    VarRead
    push 2
    push "bars"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 0
    push "bars"
    VarRead
    push "endFill"
    MethodCall
    Discard
  end
  push "i"
  push "i"
  VarRead
  Inc
  VarWrite
  Branch L8
  L9:
  push "target "
  push "t"
  VarRead
  push "target"
  MemberRead
  ValueAdd
  TraceValue
  push 0
  push "stop"
  FuncCall
  Discard
end
frame
