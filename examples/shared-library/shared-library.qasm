; A small game built on a shared library: the ball symbol and its class Ball come from
; library.qvm (beside this movie) by import. The first frame waits until the library has
; loaded; then five balls are attached in a loop, each with an init object giving its
; speed, and every ball moves itself on enterFrame through its class.
movie version=8 rect=0,8000,0,6000 rate=12
background #203040
import library.qvm flag=1 10 Ball
script
  push "game: library bound, Ball is "
  push "Ball"
  VarRead
  push "prototype"
  MemberRead
  ValueAdd
  TraceValue
  push "i"
  push 0
  VarWrite
loop:
  push "i"
  VarRead
  push 5
  ValueLess
  BoolNot
  BranchIf done
  push "o"
  push 0
  push "Object"
  FuncConstruct
  VarWrite
  push "o"
  VarRead
  push "speed"
  push "i"
  VarRead
  push 1
  ValueAdd
  MemberWrite
  push "b"
  push "o"
  VarRead
  push "i"
  VarRead
  push "ball"
  push "i"
  VarRead
  ValueAdd
  push "ball"
  push 4
  push "this"
  VarRead
  push "attachMovie"
  MethodCall
  VarWrite
  push "b"
  VarRead
  push "_x"
  push 50
  MemberWrite
  push "b"
  VarRead
  push "_y"
  push "i"
  VarRead
  push 50
  NumMultiply
  push 40
  ValueAdd
  MemberWrite
  push "i"
  push "i"
  VarRead
  push 1
  ValueAdd
  VarWrite
  Branch loop
done:
end
frame
frame
frame
frame
frame
script
  push "ball0 at "
  push "ball0"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  push "ball1 at "
  push "ball1"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  push "ball2 at "
  push "ball2"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  push "ball3 at "
  push "ball3"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  push "ball4 at "
  push "ball4"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  push "ball4"
  VarRead
  push "__proto__"
  MemberRead
  push "Ball"
  VarRead
  push "prototype"
  MemberRead
  ValueEqual
  TraceValue
  push 0
  push "ball4"
  VarRead
  push "getDepth"
  MethodCall
  TraceValue
  ClipStop
end
frame
