; A site shell in level 0: it keeps the site's state in _global and its own variables,
; loads a page movie into level 1 and an old version 5 badge into level 2, reads what
; they wrote back, loads news text into the badge's level, moves the page by its level
; path and finally unloads the page, leaving the badge above the shell.
movie version=8 rect=0,8000,0,6000 rate=12
background #E8E8F0
shape 1 form=3 bounds=0,8000,0,800
  fill solid #304060FF
  style move=0,0 fill0=1
  edge 8000 0
  edge 0 800
  edge -8000 0
  edge 0 -800
end
place2 1 id=1
script
  push "title"
  push "Harbour Walks"
  VarWrite
  push "_global"
  VarRead
  push "visits"
  push 1
  MemberWrite
  push "page.qvm" "_level1"
  UrlRequestValue 0
  push "badge.qvm" "_level2"
  UrlRequestValue 0
end
frame
frame
script
  push "shell: page says "
  push "pageReady"
  VarRead
  ValueAdd
  push ", visits "
  ValueAdd
  push "_global"
  VarRead
  push "visits"
  MemberRead
  ValueAdd
  push ", page frames loaded "
  ValueAdd
  push "_level1"
  VarRead
  push "_framesloaded"
  MemberRead
  ValueAdd
  TraceValue
  push "news.txt" "_level2"
  UrlRequestValue 0x80
end
frame
frame
script
  push "shell: badge news "
  push "_level2:headline"
  VarRead
  ValueAdd
  TraceValue
  push "_level1"
  VarRead
  push "_x"
  push 200
  MemberWrite
end
frame
frame
script
  push "" "_level1"
  UrlRequestValue 0
end
frame
script
  push "shell: level 1 is "
  push "_level1"
  VarRead
  TypeName
  ValueAdd
  push ", level 2 is "
  ValueAdd
  push "_level2"
  VarRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
