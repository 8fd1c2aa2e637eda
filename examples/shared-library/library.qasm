; The shared library: a ball symbol exported as "Ball", and the class its instances
; belong to, registered by the symbol's init actions. Movies that import the symbol run
; these actions for themselves before their own frame scripts.
movie version=8 rect=0,8000,0,6000 rate=12
shape 1 form=3 bounds=-200,200,-200,200
  fill solid #E05030FF
  style move=-200,-200 fill0=1
  edge 400 0
  edge 0 400
  edge -400 0
  edge 0 -400
end
sprite 2
  place2 1 id=1
  frame
end
export 2 Ball
initscript 2
  push "_global"
  VarRead
  push "Ball"
  FuncDefine ""
  push "this"
  VarRead
  push "vx"
  push "this"
  VarRead
  push "speed"
  MemberRead
  push 10
  NumMultiply
  MemberWrite
  push "Ball "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push " made, speed "
  ValueAdd
  push "this"
  VarRead
  push "speed"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "Ball"
  VarRead
  push "prototype"
  push 0
  push "MovieClip"
  FuncConstruct
  MemberWrite
  push "Ball"
  VarRead
  push "prototype"
  MemberRead
  push "onEnterFrame"
  FuncDefine ""
  push "this"
  VarRead
  push "_x"
  push "this"
  VarRead
  push "_x"
  MemberRead
  push "this"
  VarRead
  push "vx"
  MemberRead
  ValueAdd
  MemberWrite
  end
  MemberWrite
  push "Ball"
  VarRead
  push "Ball"
  push 2
  push "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
  push "library: Ball registered"
  TraceValue
end
frame
