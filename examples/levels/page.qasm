; The page, loaded into level 1: it reads the shell's title through _level0 and the
; shared visit count through _global, and answers in the shell's own variables.
movie version=8 rect=0,8000,0,6000 rate=12
shape 1 form=3 bounds=0,4000,0,3000
  fill solid #3C8CC8FF
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 3000
  edge -4000 0
  edge 0 -3000
end
place2 1 id=1 translate=1000,1400
script
  push "page: in "
  push "this"
  VarRead
  ValueAdd
  push ", _root "
  ValueAdd
  push "_root"
  VarRead
  ValueAdd
  push ", title "
  ValueAdd
  push "_level0"
  VarRead
  push "title"
  MemberRead
  ValueAdd
  TraceValue
  push "_global"
  VarRead
  push "visits"
  push "_global"
  VarRead
  push "visits"
  MemberRead
  push 1
  ValueAdd
  MemberWrite
  push "_level0"
  VarRead
  push "pageReady"
  push "yes"
  MemberWrite
  ClipStop
end
frame
